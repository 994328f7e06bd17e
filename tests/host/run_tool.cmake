# Runs `varnu-host run` on small inputs and checks its output bytes and status.
# -DEMULATOR (the cross emulator, "|" between its words) -DHOST -DLIBRARY -DWORK
string(REPLACE "|" ";" emulator "${EMULATOR}")

function(check name input_codes args expected_hex expected_status)
  string(ASCII ${input_codes} input)
  file(WRITE ${WORK}/${name}.in "${input}")
  execute_process(COMMAND ${emulator} ${HOST} run ${args}
    INPUT_FILE ${WORK}/${name}.in OUTPUT_FILE ${WORK}/${name}.out
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  file(READ ${WORK}/${name}.out output HEX)
  if(NOT output STREQUAL expected_hex OR NOT status EQUAL expected_status)
    message(SEND_ERROR "${name}: output '${output}' status ${status} (${errors}); "
                       "expected '${expected_hex}' status ${expected_status}")
  endif()
endfunction()

# 'a', GBK 0xB9FA, 'b' -> 'a', BIG5 0xB0EA, 'b'; the mode by number or by name.
check(by_number "97;185;250;98" "${LIBRARY};1" "61b0ea62" 0)
check(by_name "97;185;250;98" "${LIBRARY};GBKToBIG5" "61b0ea62" 0)
# A rejected mode: the copy comes back unconverted and the status says so.
check(rejected "97;185;250;98" "${LIBRARY};9" "61b9fa62" 1)
# No host memory: no result at all.
check(no_memory "97;185;250;98" "--no-memory;${LIBRARY};1" "" 1)
