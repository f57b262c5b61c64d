# Tests of a Windows cross build run under Wine, in one private session per build folder: its own Xvfb,
# a fresh Wine prefix and a kept-alive wineserver (tests/win32/wine-env). The session is the emulator of
# every test program, so test discovery, which CTest runs before any test, finds it as well; the fixture
# krv_wine starts it before the tests and ends it after them.
set(KRV_WINE_ENV ${PROJECT_SOURCE_DIR}/tests/win32/wine-env)
set(KRV_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KRV_WINE_ENV} run ${KRV_WINE_STATE})
# krv_add_gtest adds this fixture to every test it declares.
set(KRV_TEST_FIXTURE krv_wine)
