# Runs quellan-demo and checks its tables:
#   cmake -DDEMO=<quellan-demo> -DMODULE=<quellan_scene.mexa64> [-DDATA=<folder>] -P check_demo.cmake
function(run_demo)
  execute_process(COMMAND ${DEMO} ${MODULE} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  message("${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "quellan-demo ${ARGN} failed (${rc}): ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect out text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "quellan-demo does not print \"${text}\"")
  endif()
endfunction()

# A table: the header of the data set and its lines, as the Octave demo prints them.
function(expect_table out header)
  expect("${out}"
         "\n${header}\n                                linear start      descent      optimum (the default)\n")
  foreach(line "  worst residual, median (px) " "  worst residual, max (px)    "
               "  time per point (us)  " "  descent: iterations mean " "  optimum: ")
    expect("${out}" "${line}")
  endforeach()
endfunction()

run_demo()
expect_table("${out}"
  "synthetic (12 cameras on a ring, 10 outliers): 400 points, 2 to 8 views per point (mean 4.9)")

if(DATA)
  run_demo(${DATA})
  expect_table("${out}" "dinosaur (36 cameras): 4983 points, 2 to 21 views per point (mean 3.3)")
  expect_table("${out}" "model house (10 views): 672 points, 3 to 10 views per point (mean 4.2)")
endif()
