# Applied after test discovery: the restart tests run with nothing beside them.
get_property(tests DIRECTORY PROPERTY TESTS)
foreach(t IN LISTS tests)
  if(t MATCHES "IbServer")
    set_tests_properties(${t} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
