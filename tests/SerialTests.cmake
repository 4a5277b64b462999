# Tests that run alone. Beside the sweeps, which start many sanitizer builds of the program at
# once, a loaded machine delays a program by scheduling slices rather than by anything it does:
#  - the tests that time a stop or the window's close from its request to the program's end;
#  - the window tests that walk menus or click places with the keyboard and pointer, whose presses
#    reach controls that a starved toolkit has not drawn yet.
# Read by CTest after the discovered tests are defined.
foreach(name IN ITEMS "ConsoleIcpProgram.AStopEndsEachRoadWithTheCommandInHand"
                      "ConsoleStopEverywhere.EveryStopEndsEveryRoadAndLeavesNoProcess"
                      "MenuWindowTest.TheMenusChooseProjectsChipsToolsAndFolders"
                      "MainWindowTest.AltFAndF10OpenTheFileMenu"
                      "MainWindowTest.AUserProgramsTheSimulatedBoxThroughTheWindow"
                      "WriterTabWindowTest.StartRunsThePathOfTheTabClicked"
                      "WindowCloseTest.TheCloseEndsTheProgramWhileTheBoxHoldsItsReply")
    set_tests_properties("${name}" PROPERTIES RUN_SERIAL TRUE)
endforeach()
