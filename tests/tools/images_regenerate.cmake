# Redraws the pictures into a scratch folder and compares them with the committed ones, so a
# change to scripts/make-images cannot leave stale images behind (nor the other way round).
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/scripts/make-images ${SCRATCH}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scripts/make-images failed: ${result}")
endif()
foreach(name about_back.bmp about_icon.bmp qfedit.png icons/qfedit-16.png icons/qfedit-24.png
             icons/qfedit-32.png icons/qfedit-48.png icons/qfedit-64.png icons/qfedit-256.png
             icons/qfedit.svg)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                          ${SCRATCH}/${name} ${SOURCE_DIR}/resources/images/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "resources/images/${name} differs from what scripts/make-images draws")
  endif()
endforeach()
