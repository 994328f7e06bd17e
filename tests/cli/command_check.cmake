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
# sets ${name}_status, ${name}_errors and ${name}_output (hex), and keeps the
# standard error in WORK/name.stderr beside WORK/name.stdout. The last three
# steps are remembered: a failed check shows their command lines, exit
# statuses and standard errors (a program that dies while Wine starts it
# shows there, and so does a message that went missing).
function(run)
  cmake_parse_arguments(RUN "" "NAME;PROGRAM;INPUT" "ARGS" ${ARGN})
  set(input)
  set(shown_input)
  if(RUN_INPUT)
    set(input INPUT_FILE ${RUN_INPUT})
    get_filename_component(shown_input ${RUN_INPUT} NAME)
    set(shown_input " < ${shown_input}")
  endif()
  execute_process(COMMAND ${emulator} ${RUN_PROGRAM} ${RUN_ARGS}
    WORKING_DIRECTORY ${WORK} ${input} OUTPUT_FILE ${WORK}/${RUN_NAME}.stdout
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  file(WRITE ${WORK}/${RUN_NAME}.stderr "${errors}")
  file(READ ${WORK}/${RUN_NAME}.stdout output HEX)
  set(${RUN_NAME}_status "${status}" PARENT_SCOPE)
  set(${RUN_NAME}_errors "${errors}" PARENT_SCOPE)
  set(${RUN_NAME}_output "${output}" PARENT_SCOPE)
  get_filename_component(program ${RUN_PROGRAM} NAME)
  string(JOIN " " command ${program} ${RUN_ARGS})
  # Three properties, not a list: standard error may hold semicolons.
  get_property(before_last GLOBAL PROPERTY step_before_last)
  get_property(last GLOBAL PROPERTY step_last)
  set_property(GLOBAL PROPERTY step_third_last "${before_last}")
  set_property(GLOBAL PROPERTY step_before_last "${last}")
  set_property(GLOBAL PROPERTY step_last
    "\n  ${RUN_NAME}: ${command}${shown_input}\n    exit status '${status}', standard error '${errors}'")
endfunction()

# A failed check names what differs and shows the last steps run.
function(expect name what got wanted)
  if(NOT "${got}" STREQUAL "${wanted}")
    get_property(third_last GLOBAL PROPERTY step_third_last)
    get_property(before_last GLOBAL PROPERTY step_before_last)
    get_property(last GLOBAL PROPERTY step_last)
    message(SEND_ERROR "${name}: ${what} is '${got}', expected '${wanted}'; "
      "the last steps:${third_last}${before_last}${last}")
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

# Every mode, on one thread and on three, against one Varnu call per string
# (--force: the GBK sample is no text of BIG5 or Shift-JIS).
foreach(mode RANGE 1 7)
  foreach(input ${SAMPLE} ${fixture})
    run(NAME reference PROGRAM ${WHOLE_CONVERT} INPUT ${input} ARGS ${mode})
    run(NAME one PROGRAM ${VARNU} ARGS --force ${mode} ${input})
    run(NAME three PROGRAM ${VARNU} INPUT ${input} ARGS --force -j 3 ${mode})
    expect("mode ${mode}" "one thread's output" "${one_output}" "${reference_output}")
    expect("mode ${mode}" "three threads' output" "${three_output}" "${reference_output}")
  endforeach()
endforeach()

# UTF-8 is refused by every mode: -o keeps its target, --in-place keeps the
# file and converts the others, standard output goes on with the others.
# --force converts it as before.
set(pages GBK BIG5 GBK GBK BIG5 GBK Shift-JIS)
set(iconv_names GBK CP950 GBK GBK CP950 GBK CP932)
file(WRITE ${WORK}/utf8.txt "中文的文本，转换之前先检查编码。\n中文的文本，转换之前先检查编码。\n")
file(READ ${WORK}/utf8.txt utf8_hex HEX)
file(WRITE ${WORK}/target.bin "old content")
foreach(mode RANGE 1 7)
  math(EXPR index "${mode} - 1")
  list(GET pages ${index} page)
  list(GET iconv_names ${index} iconv_name)
  set(own "")
  if(mode EQUAL 3 OR mode EQUAL 4)
    set(own "; for UTF-8 text use --utf8 ${mode}")
  endif()
  set(refusal "varnu: utf8.txt: looks like UTF-8, not ${page} (mode ${mode} reads ${page})${own}; convert it first with iconv -f UTF-8 -t ${iconv_name}, or pass --force\n")
  run(NAME refuse_o PROGRAM ${VARNU} ARGS ${mode} -o target.bin utf8.txt)
  expect("refused -o, mode ${mode}" status "${refuse_o_status}" 1)
  expect("refused -o, mode ${mode}" message "${refuse_o_errors}" "${refusal}")
  expect_file("refused -o, mode ${mode}" target.bin "6f6c6420636f6e74656e74")
  # The other file is text of the page the mode reads: for mode 7 the
  # fixture through mode 6 (GBK text is refused by mode 7).
  set(own ${fixture})
  if(mode EQUAL 7)
    set(own ${WORK}/fixture.sjis)
    execute_process(COMMAND ${emulator} ${WHOLE_CONVERT} 6 INPUT_FILE ${fixture} OUTPUT_FILE ${own})
  endif()
  file(COPY_FILE ${own} ${WORK}/other.bin)
  run(NAME refuse_i PROGRAM ${VARNU} ARGS ${mode} --in-place utf8.txt other.bin)
  expect("refused in place, mode ${mode}" status "${refuse_i_status}" 1)
  expect("refused in place, mode ${mode}" message "${refuse_i_errors}" "${refusal}")
  expect_file("refused in place, mode ${mode}" utf8.txt "${utf8_hex}")
  run(NAME reference PROGRAM ${WHOLE_CONVERT} INPUT ${own} ARGS ${mode})
  expect_file("refused in place, mode ${mode}" other.bin "${reference_output}")
  file(COPY_FILE ${own} ${WORK}/own.bin)
  run(NAME refuse_out PROGRAM ${VARNU} ARGS ${mode} utf8.txt own.bin)
  expect("refused to standard output, mode ${mode}" status "${refuse_out_status}" 1)
  expect("refused to standard output, mode ${mode}" output "${refuse_out_output}" "${reference_output}")
  run(NAME forced PROGRAM ${VARNU} ARGS --force ${mode} utf8.txt)
  run(NAME reference PROGRAM ${WHOLE_CONVERT} INPUT ${WORK}/utf8.txt ARGS ${mode})
  expect("forced, mode ${mode}" status "${forced_status}" 0)
  expect("forced, mode ${mode}" output "${forced_output}" "${reference_output}")
endforeach()

# Chains give the bytes of the pipe, on one thread and on three; -o - is
# standard output.
foreach(chain "4,1" "6,7" "2,3")
  string(REPLACE "," ";" chain_modes "${chain}")
  list(GET chain_modes 0 first)
  list(GET chain_modes 1 second)
  run(NAME step PROGRAM ${WHOLE_CONVERT} INPUT ${SAMPLE} ARGS ${first})
  run(NAME piped PROGRAM ${WHOLE_CONVERT} INPUT ${WORK}/step.stdout ARGS ${second})
  run(NAME chained PROGRAM ${VARNU} ARGS --force ${chain} -o - ${SAMPLE})
  run(NAME chained3 PROGRAM ${VARNU} INPUT ${SAMPLE} ARGS --force -j 3 ${chain})
  expect("chain ${chain}" status "${chained_status}" 0)
  expect("chain ${chain}" output "${chained_output}" "${piped_output}")
  expect("chain ${chain}, three threads" output "${chained3_output}" "${piped_output}")
endforeach()

# --check writes nothing and counts the units; the lone lead at the end is
# no GBK code.
run(NAME check PROGRAM ${VARNU} ARGS --check 1 ${fixture_name})
expect(check status "${check_status}" 1)
file(READ ${WORK}/check.stdout check_text)
# The verdict's certainty is left out: it moves with the frequency tables.
string(REGEX REPLACE "sure: [0-9]+ %" "sure: N %" check_text "${check_text}")
expect(check report "${check_text}" "${fixture_name}: mode 1 reads GBK\n  3 units: 2 changed, 1 left as they are, 0 turned into the filler, \"??\" or \"?\"\n  1 no GBK codes, the first at 3:1\n  would be converted: GBK (sure: N %)\n")

# --utf8: the well-formed start of the UTF-8 fixture and all of it (ill-formed
# bytes, a NUL, Ctrl+Z, a lone lead at the end) on one thread and on three,
# -o and --in-place, against one VarnuUtf8 call per string. Mode 3 turns
# 國體 into 国体, mode 4 the other way; everything else stays.
set(u8_fixture ${CMAKE_CURRENT_LIST_DIR}/data/utf8-ill-formed.bin)
file(COPY ${u8_fixture} DESTINATION ${WORK})
file(READ ${u8_fixture} u8_fixture_hex HEX)
file(WRITE ${WORK}/u8_good.txt "國體 in 中文, 国体")
set(u8_good_3 "e59bbde4bd9320696e20e4b8ade696872c20e59bbde4bd93")
set(u8_good_4 "e59c8be9ab9420696e20e4b8ade696872c20e59c8be9ab94")
foreach(mode 3 4)
  run(NAME u8_pipe PROGRAM ${VARNU} INPUT ${WORK}/u8_good.txt ARGS --utf8 ${mode})
  expect("--utf8 ${mode}" status "${u8_pipe_status}" 0)
  expect("--utf8 ${mode}" output "${u8_pipe_output}" "${u8_good_${mode}}")
  run(NAME reference PROGRAM ${WHOLE_CONVERT} INPUT ${u8_fixture} ARGS u${mode})
  run(NAME u8_one PROGRAM ${VARNU} ARGS --force -u ${mode} -o - utf8-ill-formed.bin)
  run(NAME u8_three PROGRAM ${VARNU} INPUT ${u8_fixture} ARGS --force -j 3 --utf8 ${mode})
  expect("--utf8 ${mode}, ill-formed" "one thread's output" "${u8_one_output}" "${reference_output}")
  expect("--utf8 ${mode}, ill-formed" "three threads' output" "${u8_three_output}" "${reference_output}")
  file(COPY_FILE ${u8_fixture} ${WORK}/u8_in_place.bin)
  run(NAME u8_in_place PROGRAM ${VARNU} ARGS --force -i -u ${mode} u8_in_place.bin)
  expect("--utf8 ${mode} in place" status "${u8_in_place_status}" 0)
  expect_file("--utf8 ${mode} in place" u8_in_place.bin "${reference_output}")
endforeach()
run(NAME u8_chain PROGRAM ${VARNU} ARGS --utf8 3,4 -o u8_chain.txt u8_good.txt)
expect("--utf8 3,4" status "${u8_chain_status}" 0)
expect_file("--utf8 3,4" u8_chain.txt "${u8_good_4}")

# Without --force ill-formed UTF-8 is refused: -o keeps its target,
# --in-place keeps the file and converts the others.
set(u8_refusal "varnu: utf8-ill-formed.bin: is not well-formed UTF-8 (--utf8 reads UTF-8): the first ill-formed sequence is at 2:1; see varnu --check --utf8, or pass --force\n")
file(WRITE ${WORK}/target.bin "old content")
run(NAME u8_refuse_o PROGRAM ${VARNU} ARGS -u 3 -o target.bin u8_good.txt utf8-ill-formed.bin)
expect("--utf8 refused -o" status "${u8_refuse_o_status}" 1)
expect("--utf8 refused -o" message "${u8_refuse_o_errors}" "${u8_refusal}")
expect_file("--utf8 refused -o" target.bin "6f6c6420636f6e74656e74")
file(COPY_FILE ${WORK}/u8_good.txt ${WORK}/u8_other.txt)
run(NAME u8_refuse_i PROGRAM ${VARNU} ARGS -u 3 -i utf8-ill-formed.bin u8_other.txt)
expect("--utf8 refused in place" status "${u8_refuse_i_status}" 1)
expect("--utf8 refused in place" message "${u8_refuse_i_errors}" "${u8_refusal}")
expect_file("--utf8 refused in place" utf8-ill-formed.bin "${u8_fixture_hex}")
expect_file("--utf8 refused in place" u8_other.txt "${u8_good_3}")

# Modes other than 3 and 4 are a usage error; --check --utf8 counts the
# characters that change and places the ill-formed sequences.
run(NAME u8_mode PROGRAM ${VARNU} INPUT ${u8_fixture} ARGS --utf8 3,1)
expect("--utf8 3,1" status "${u8_mode_status}" 2)
expect("--utf8 3,1" output "${u8_mode_output}" "")
run(NAME u8_check PROGRAM ${VARNU} ARGS --check --utf8 3 utf8-ill-formed.bin)
expect("--check --utf8" status "${u8_check_status}" 1)
file(READ ${WORK}/u8_check.stdout u8_check_text)
expect("--check --utf8" report "${u8_check_text}" "utf8-ill-formed.bin: mode 3 reads UTF-8\n  8 characters of more than one byte: 3 changed, 5 left as they are\n  7 ill-formed sequences, left as they are, the first at 2:1, 2:4, 2:5, 3:3, 3:4\n")

# --in-place converts a file named twice once, keeps the original with
# --backup, and refuses a device.
file(COPY_FILE ${fixture} ${WORK}/twice.bin)
run(NAME twice PROGRAM ${VARNU} ARGS 6 -i --backup twice.bin twice.bin)
expect(twice status "${twice_status}" 0)
expect(twice message "${twice_errors}" "varnu: twice.bin: already converted as twice.bin; skipped\n")
run(NAME reference PROGRAM ${WHOLE_CONVERT} INPUT ${fixture} ARGS 6)
expect_file(twice twice.bin "${reference_output}")
file(READ ${fixture} fixture_hex HEX)
expect_file(twice twice.bin~ "${fixture_hex}")
# An older backup is replaced by the new one.
file(COPY_FILE ${fixture} ${WORK}/older.bin)
file(WRITE ${WORK}/older.bin~ "an older backup\n")
run(NAME older PROGRAM ${VARNU} ARGS 6 -i --backup older.bin)
expect(older status "${older_status}" 0)
expect_file(older older.bin "${reference_output}")
expect_file(older older.bin~ "${fixture_hex}")
if(VARNU MATCHES "[.]exe$")
  set(device NUL)
else()
  set(device /dev/null)
endif()
run(NAME device PROGRAM ${VARNU} ARGS 1 -i ${device})
expect(device status "${device_status}" 1)
expect(device message "${device_errors}" "varnu: ${device}: Not a regular file\n")

# -r: each file of a tree once, an earlier backup skipped, a file the mode
# leaves as it is not rewritten; one summary line.
file(MAKE_DIRECTORY ${WORK}/tree/sub)
file(COPY_FILE ${fixture} ${WORK}/tree/sub/a.bin)
file(COPY_FILE ${fixture} ${WORK}/tree/a.bin~)
file(WRITE ${WORK}/tree/ascii.txt "plain\n")
run(NAME tree PROGRAM ${VARNU} ARGS 1 -r -i tree)
expect(tree status "${tree_status}" 0)
expect(tree message "${tree_errors}" "varnu: 1 file converted, 1 unchanged, 0 refused, 1 skipped\n")
run(NAME reference PROGRAM ${WHOLE_CONVERT} INPUT ${fixture} ARGS 1)
expect_file(tree tree/sub/a.bin "${reference_output}")
expect_file(tree tree/a.bin~ "${fixture_hex}")

file(GLOB left ${WORK}/.*varnu-*)
expect(temporaries "files left" "${left}" "")
