# Runs cardmd-roundtrip as a user would: the text written again, the
# document as JSON, and a reader failure that exits 1 with its message.
set(input "${WORK}/card.md")
file(WRITE "${input}" "# 标题\n**粗体** 与 <u>下划线</u>\n* a\n\t* b\n```\nx\n```\n")
execute_process(COMMAND "${TOOL}" "${input}" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
set(expected "# 标题\n\n**粗体** 与 <u>下划线</u>\n\n* a\n\t* b\n\n\\`\\`\\`\nx\n\\`\\`\\`\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "round trip gave rc=${rc}:\n${out}")
endif()

execute_process(COMMAND "${TOOL}" --json "${input}" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\"type\": \"heading\"")
    message(FATAL_ERROR "--json gave rc=${rc}:\n${out}")
endif()

string(REPEAT "> " 5000 deep)
file(WRITE "${WORK}/deep.md" "${deep}x\n")
execute_process(COMMAND "${TOOL}" "${WORK}/deep.md" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT out STREQUAL "" OR err STREQUAL "")
    message(FATAL_ERROR "a reader failure gave rc=${rc}, stdout '${out}', stderr '${err}'")
endif()
