# Tests that run alone. Beside the sweeps, which start many sanitizer builds of the program at
# once, a loaded machine delays a program by scheduling slices rather than by anything it does:
#  - the tests that time a stop from its request to the program's end (a second at most);
#  - the window's menu walk, whose key presses reach menus that a starved toolkit has not drawn.
# Read by CTest after the discovered tests are defined.
foreach(name IN ITEMS "ConsoleIcpProgram.AStopEndsEachRoadWithTheCommandInHand"
                      "ConsoleStopEverywhere.EveryStopEndsEveryRoadAndLeavesNoProcess"
                      "MenuWindowTest.TheMenusChooseProjectsChipsToolsAndFolders")
    set_tests_properties("${name}" PROPERTIES RUN_SERIAL TRUE)
endforeach()
