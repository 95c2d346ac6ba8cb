# cmake -DCPACK=... -DCONFIG=.../CPackConfig.cmake -DOUT=... -P build_package.cmake
#
# Makes the Debian package of a build tree in OUT, afresh: a package left
# there from before must not pass for this one.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result})")
endif()
