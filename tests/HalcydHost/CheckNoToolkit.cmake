# cmake -DLIBRARY=<shared object> -P CheckNoToolkit.cmake
# Fails when loading the shared object would load the window toolkit (wx, GTK, GDK), directly or
# through its dependencies: a console host must not pay for it.
execute_process(COMMAND ldd ${LIBRARY} OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ldd ${LIBRARY} failed (${result}): ${errors}")
endif()
string(REGEX MATCHALL "[^\n\t ]*lib(wx_|gtk-|gdk-)[^\n\t ]*" toolkit "${listing}")
if(toolkit)
    message(FATAL_ERROR "${LIBRARY} loads the toolkit: ${toolkit}")
endif()
message(STATUS "${LIBRARY} loads none of the toolkit")
