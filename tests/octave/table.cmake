# Writes the table of problems and the core library's answers:
#   cmake -DQTABLE=<qtable> -DDATA=<folder or empty> -DOUT=<dir> -P table.cmake
execute_process(COMMAND ${QTABLE} gen ${DATA} OUTPUT_FILE ${OUT}/problems.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qtable gen failed: ${rc}")
endif()
execute_process(COMMAND ${QTABLE} solve ${OUT}/problems.txt OUTPUT_FILE ${OUT}/answers.txt
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qtable solve failed: ${rc}")
endif()
