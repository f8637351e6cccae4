# cmake -DICONS=<resources/images/icons> -DSCRATCH=<folder> -P svg_icon_check.cmake: the scalable
# icon, drawn at 256 px, looks like the 256 px picture (fewer than 5 % of its pixels differ by
# more than 15 %), so the two drawings of the flag cannot drift apart.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND rsvg-convert -w 256 -h 256 ${ICONS}/qfedit.svg -o ${SCRATCH}/svg.png
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "rsvg-convert cannot draw qfedit.svg: ${err}")
endif()
# compare prints the count of differing pixels on stderr and exits 1 when there are any.
execute_process(COMMAND compare -metric AE -fuzz 15% ${SCRATCH}/svg.png ${ICONS}/qfedit-256.png null:
                ERROR_VARIABLE differing RESULT_VARIABLE result)
if(result GREATER 1 OR NOT differing MATCHES "^[0-9]+$")
  message(FATAL_ERROR "compare failed: ${differing}")
endif()
math(EXPR limit "256 * 256 * 5 / 100")
if(differing GREATER limit)
  message(FATAL_ERROR "qfedit.svg differs from qfedit-256.png in ${differing} pixels (limit ${limit})")
endif()
