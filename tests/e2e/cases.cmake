# The end-to-end cases as run.py lists them, for the CMake files that make each a test: the
# Linux build's (tests/e2e) and the Windows programs' under Wine (tests/e2e/wine).
#   qf_e2e_cases(PYTHON KIND OUT): KIND linux (cases/) or wine (wine_cases/)
# A case added to a module, or a new module, configures again.
set(QF_E2E_DIR ${CMAKE_CURRENT_LIST_DIR})

function(qf_e2e_cases python kind out)
  set(package cases)
  if(kind STREQUAL "wine")
    set(package wine_cases)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${QF_E2E_DIR}/*.py ${QF_E2E_DIR}/${package}/*.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  execute_process(COMMAND ${python} -B ${QF_E2E_DIR}/run.py --list ${kind}
                  OUTPUT_VARIABLE cases ERROR_VARIABLE error RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "tests/e2e/run.py --list ${kind} failed (${listed}):\n${error}")
  endif()
  string(STRIP "${cases}" cases)
  string(REPLACE "\n" ";" cases "${cases}")
  set(${out} ${cases} PARENT_SCOPE)
endfunction()
