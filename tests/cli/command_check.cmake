# The varnu command from the outside, on any target: run directly or through
# the cross emulator (Wine for Windows). The fixture holds CR LF, a lone LF,
# Ctrl+Z, a NUL and a lone lead byte at the end: bytes that a text-mode
# stream would change, drop or stop at.
# -DEMULATOR ("|" between its words) -DVARNU -DWHOLE_CONVERT -DSAMPLE -DWORK
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(fixture ${CMAKE_CURRENT_LIST_DIR}/data/crlf-nul-gbk.bin)
# 'a' GBK B9FA CR LF ^Z NUL GBK B9FA 'b' LF B9 -> the same with BIG5 B0EA.
set(fixture_big5 "61b0ea0d0a1a00b0ea620ab9")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${fixture} DESTINATION ${WORK})
get_filename_component(fixture_name ${fixture} NAME)

# Runs a program in WORK: run(NAME name PROGRAM file [INPUT file] ARGS ...);
# sets ${name}_status, ${name}_errors and ${name}_output (hex).
function(run)
  cmake_parse_arguments(RUN "" "NAME;PROGRAM;INPUT" "ARGS" ${ARGN})
  set(input)
  if(RUN_INPUT)
    set(input INPUT_FILE ${RUN_INPUT})
  endif()
  execute_process(COMMAND ${emulator} ${RUN_PROGRAM} ${RUN_ARGS}
    WORKING_DIRECTORY ${WORK} ${input} OUTPUT_FILE ${WORK}/${RUN_NAME}.stdout
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  file(READ ${WORK}/${RUN_NAME}.stdout output HEX)
  set(${RUN_NAME}_status "${status}" PARENT_SCOPE)
  set(${RUN_NAME}_errors "${errors}" PARENT_SCOPE)
  set(${RUN_NAME}_output "${output}" PARENT_SCOPE)
endfunction()

function(expect name what got wanted)
  if(NOT "${got}" STREQUAL "${wanted}")
    message(SEND_ERROR "${name}: ${what} is '${got}', expected '${wanted}'")
  endif()
endfunction()

function(expect_file name file wanted_hex)
  file(READ ${WORK}/${file} got HEX)
  expect(${name} ${file} "${got}" "${wanted_hex}")
endfunction()

# Standard input to standard output, the mode by number and by name.
run(NAME pipe PROGRAM ${VARNU} INPUT ${fixture} ARGS 1)
expect(pipe status "${pipe_status}" 0)
expect(pipe output "${pipe_output}" "${fixture_big5}")
run(NAME named PROGRAM ${VARNU} ARGS gbktobig5 ${fixture_name})
expect(named status "${named_status}" 0)
expect(named output "${named_output}" "${fixture_big5}")

# -o: a new file, and an existing one replaced.
run(NAME new_out PROGRAM ${VARNU} ARGS GBKToBIG5 -o new.bin ${fixture_name})
expect(new_out status "${new_out_status}" 0)
expect(new_out output "${new_out_output}" "")
expect_file(new_out new.bin "${fixture_big5}")
file(WRITE ${WORK}/old.bin "old content")
run(NAME old_out PROGRAM ${VARNU} ARGS 1 -o old.bin ${fixture_name})
expect(old_out status "${old_out_status}" 0)
expect_file(old_out old.bin "${fixture_big5}")

# --in-place, and several files to standard output, each a text of its own
# (the lone lead byte at the end of the first stays).
file(COPY_FILE ${fixture} ${WORK}/in_place.bin)
run(NAME in_place PROGRAM ${VARNU} ARGS --in-place 1 in_place.bin)
expect(in_place status "${in_place_status}" 0)
expect_file(in_place in_place.bin "${fixture_big5}")
run(NAME two PROGRAM ${VARNU} ARGS 1 ${fixture_name} ${fixture_name})
expect(two output "${two_output}" "${fixture_big5}${fixture_big5}")

# Failures: the file is named, the target is kept, the status says which.
run(NAME missing PROGRAM ${VARNU} ARGS 1 -o old.bin missing.bin)
expect(missing status "${missing_status}" 1)
if(NOT missing_errors MATCHES "missing.bin: ")
  message(SEND_ERROR "missing: message '${missing_errors}' does not name the file")
endif()
expect_file(missing old.bin "${fixture_big5}")
run(NAME no_folder PROGRAM ${VARNU} ARGS 1 -o no_folder/out.bin ${fixture_name})
expect(no_folder status "${no_folder_status}" 1)
if(NOT no_folder_errors MATCHES "no_folder/out.bin: ")
  message(SEND_ERROR "no_folder: message '${no_folder_errors}' does not name the file")
endif()
foreach(bad_mode 0 9 GBKToBIG)
  run(NAME bad_mode PROGRAM ${VARNU} INPUT ${fixture} ARGS ${bad_mode})
  expect(bad_mode_${bad_mode} status "${bad_mode_status}" 2)
  expect(bad_mode_${bad_mode} output "${bad_mode_output}" "")
  if(NOT bad_mode_errors MATCHES "GBKToBIG5.*SJISToGBK")
    message(SEND_ERROR "bad mode ${bad_mode}: message '${bad_mode_errors}' does not list the modes")
  endif()
endforeach()
run(NAME no_mode PROGRAM ${VARNU} INPUT ${fixture})
expect(no_mode status "${no_mode_status}" 2)

# Every mode, on one thread and on three, against one Varnu call per string.
foreach(mode RANGE 1 7)
  foreach(input ${SAMPLE} ${fixture})
    run(NAME reference PROGRAM ${WHOLE_CONVERT} INPUT ${input} ARGS ${mode})
    run(NAME one PROGRAM ${VARNU} ARGS ${mode} ${input})
    run(NAME three PROGRAM ${VARNU} INPUT ${input} ARGS -j 3 ${mode})
    expect("mode ${mode}" "one thread's output" "${one_output}" "${reference_output}")
    expect("mode ${mode}" "three threads' output" "${three_output}" "${reference_output}")
  endforeach()
endforeach()

file(GLOB left ${WORK}/.*varnu-*)
expect(temporaries "files left" "${left}" "")
