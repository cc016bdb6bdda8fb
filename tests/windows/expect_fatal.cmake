# Starts the program as a user would (under Wine here) and expects its fatal
# error: status 101, one report on standard error, nothing on standard output.
# -DEMULATOR=<runner;args> -DPROGRAM=<exe> -DEXPECTED=<report line>
execute_process(COMMAND ${EMULATOR} ${PROGRAM}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 101)
  message(FATAL_ERROR "status ${status}, expected 101\nstderr: ${err}")
endif()
if(NOT err STREQUAL "${EXPECTED}\n")
  message(FATAL_ERROR "standard error:\n${err}\nexpected:\n${EXPECTED}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected output: ${out}")
endif()
