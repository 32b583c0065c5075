# Included by the main build (tests/store/CMakeLists.txt): every input that once broke a
# fuzz target, and every seed, goes through the targets' entry points in the normal
# test run, without libFuzzer.
set(GE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(fuzz_replay ${GE_FUZZ_DIR}/replay.cpp ${GE_FUZZ_DIR}/store_file_target.cpp
                           ${GE_FUZZ_DIR}/template_target.cpp)
target_include_directories(fuzz_replay PRIVATE ${GE_FUZZ_DIR} ${GE_FUZZ_DIR}/..)
target_link_libraries(fuzz_replay PRIVATE ge_engine)
foreach(target store_file template)
  add_test(NAME fuzz.${target}.regressions
           COMMAND fuzz_replay ${target} ${GE_FUZZ_DIR}/regressions/${target} ${GE_FUZZ_DIR}/corpus/${target})
endforeach()

add_executable(fuzz_replay_driver ${GE_FUZZ_DIR}/replay.cpp ${GE_FUZZ_DIR}/driver_script_target.cpp)
target_include_directories(fuzz_replay_driver PRIVATE ${GE_FUZZ_DIR} ${GE_FUZZ_DIR}/..)
target_compile_definitions(fuzz_replay_driver PRIVATE GE_REPLAY_DRIVER GE_ASSET_DIR="${GE_ASSET_DIR}")
target_link_libraries(fuzz_replay_driver PRIVATE ge_driver ge_game ge_platform_headless)
add_dependencies(fuzz_replay_driver ge_assets)
add_test(NAME fuzz.driver_script.regressions
         COMMAND fuzz_replay_driver driver_script ${GE_FUZZ_DIR}/regressions/driver_script
                 ${GE_FUZZ_DIR}/corpus/driver_script)
