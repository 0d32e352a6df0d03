# Runs scripts/gen_unicode_printable.py on UNICODE_DATA into OUTPUT and fails
# when the result differs from COMMITTED. Skips (a line starting "skipped: ")
# when the database is absent or of another Unicode version.
if(NOT EXISTS "${UNICODE_DATA}")
  message("skipped: ${UNICODE_DATA} is absent (install Debian's unicode-data to check the table)")
  return()
endif()
execute_process(
  COMMAND "${PYTHON}" "${GENERATOR}" "${UNICODE_DATA}" -o "${OUTPUT}"
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
string(STRIP "${errors}" errors)
if(status EQUAL 2)
  message("skipped: ${errors}")
  return()
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${status}): ${errors}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${COMMITTED}"
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${COMMITTED} is not what the generator makes from ${UNICODE_DATA}: "
                      "run scripts/gen_unicode_printable.py again")
endif()
file(REMOVE "${OUTPUT}")
message("${COMMITTED} matches ${UNICODE_DATA}")
