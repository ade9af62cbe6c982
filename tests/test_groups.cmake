# Where each GoogleTest test runs, and with what (tests/discovery.cmake, docs/testing.md): the
# tests that run apart and why, each said once here. Included once every test program is made.
#
# - Real input goes to whichever virtual desktop's X window is on top of the X display: the tests
#   that take it (the UI tests, the real clicks, the signed exe's window) run each on an X display
#   of its own, beside any other test.
# - Every message of a test's processes goes through its prefix's one Wine server: the timed
#   flood, and the disk and registry comparison, which must see no other test's writes, run one
#   at a time in a prefix of their column's own (wineprefix-quiet, wineprefix64-quiet), and the
#   short soak there too, as it counts handles, which crashes Wine 8's server when another program
#   starts from Linux on it (docs/testing.md); the long use, timed and counting, alone in one of
#   its own (wineprefix-long), from the start, as the run's longest test.
# - Wine keeps the screen's size for the whole prefix, and a desktop of another size there makes
#   another test's desktop wait for its own: the placement on a wider screen runs in a prefix of
#   its own (wineprefix-wide).
# - In the 64-bit column ProgramFilesStage's program is at the prefix's real Program Files: the
#   tests that use it run one at a time in their prefix, the UI tests and the real clicks in
#   wineprefix64, the other strain tests in wineprefix64-strain.
# - Labels: reliability (the strain tests), soak (the short soak), shipped-exe (the tests that
#   drive or read the exe that ships, build/shipped/launcher.exe, which every build of a commit
#   links the same: CI's Clang pass leaves them to the GCC pass), wow64 (the 64-bit column).

set(program_files_lock PROPERTIES64 RESOURCE_LOCK wineprefix64-program-files)

# The long use first: it is the longest test, and ctest starts tests in the order declared until
# it has their times.
launcher_test_group(reliability_tests long FILTER *LongUse* COLUMNS win32 PREFIX long
                    PROPERTIES TIMEOUT 600 COST 1000)
# The test that counts another process's handles while other tests start programs runs on a Wine
# server and in a prefix of its own (end_to_end/CMakeLists.txt, runner/wine-run-own-server.sh).
launcher_test_group(reliability_tests own_server FILTER ${RELIABILITY_OWN_SERVER} OMIT)
launcher_test_group(reliability_tests input FILTER *RealClicks* OWN_DISPLAY ${program_files_lock})
launcher_test_group(reliability_tests quiet FILTER *NothingWritten*:*FloodOfMessages* PREFIX quiet
                    PROPERTIES COST 20)
launcher_test_group(reliability_tests strain FILTER * PREFIX64 strain)
launcher_discover_tests(reliability_tests LABELS reliability shipped-exe PROPERTIES TIMEOUT 120)

launcher_test_group(soak_tests short FILTER *ShortSoak* COLUMNS win32 PREFIX quiet
                    PROPERTIES COST 20)
# The soak itself, scripts/soak.sh's.
launcher_test_group(soak_tests soak FILTER * COLUMNS win32 OMIT)
launcher_discover_tests(soak_tests LABELS soak shipped-exe PROPERTIES TIMEOUT 120)

# The placement once more on a wider screen, in a prefix of its own: Wine keeps the screen's size
# for the whole prefix, and every other test's desktop is 1024x768.
launcher_test_group(ui_tests wide FILTER *WindowSitsInTheTopRightCorner* COLUMNS win32 ALSO .Wide
                    OWN_DISPLAY PREFIX wide LABELS shipped-exe ENVIRONMENT UI_SCREEN=1680x1050)
# The UI driver against buttons of the test's own.
launcher_test_group(ui_tests driver FILTER UiDriverTest.*:*UiDriverClickTest.* COLUMNS win32
                    OWN_DISPLAY ENVIRONMENT UI_SCREEN=1024x768)
launcher_test_group(ui_tests ui FILTER * OWN_DISPLAY LABELS shipped-exe
                    ENVIRONMENT UI_SCREEN=1024x768 ${program_files_lock} PROPERTIES COST 10)
launcher_discover_tests(ui_tests PROPERTIES TIMEOUT 120)

# The exe that ships read as a file, and stopped at its entry.
launcher_test_group(launcher_tests shipped
                    FILTER ImageTest.*:ResourceTest.*:*StackGuardTest.TheShippedExe*
                    LABELS shipped-exe)
launcher_test_group(launcher_tests in_process FILTER *)
launcher_discover_tests(launcher_tests PROPERTIES TIMEOUT 120)

launcher_write_prefixes()
