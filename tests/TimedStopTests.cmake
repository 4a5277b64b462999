# The tests that time a stop from its request to the program's end (a second at most) run alone:
# beside the sweeps, which start many sanitizer builds of the program at once, a loaded machine
# delays the stopped program by a scheduling slice rather than by anything the program does.
# Read by CTest after the discovered tests are defined.
foreach(name IN ITEMS "ConsoleIcpProgram.AStopEndsEachRoadWithTheCommandInHand"
                      "ConsoleStopEverywhere.EveryStopEndsEveryRoadAndLeavesNoProcess")
    set_tests_properties("${name}" PROPERTIES RUN_SERIAL TRUE)
endforeach()
