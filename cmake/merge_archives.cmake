# Runs the archiver's MRI SCRIPT (create, addlib..., save), which merges
# static libraries into one: AR is the archiver.
execute_process(COMMAND ${AR} -M INPUT_FILE ${SCRIPT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${AR} -M ${SCRIPT} failed: ${status}")
endif()
