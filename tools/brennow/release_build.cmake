# The release build brennow starts (cmake -P, from the project's root folder): configures a
# fresh Release tree under build/release and builds the desktop program and tarnwick in it.
# brennow sets CORVANE_BUILD_PYTHON (the staged interpreter), CORVANE_BUILD_PYTHON_LIBDIR (its
# library folder) and LDFLAGS (-L that folder) in the environment.
cmake_minimum_required(VERSION 3.25)

set(source "${CMAKE_CURRENT_LIST_DIR}/../..")
set(binary "${source}/build/release")
set(configure_args -S "${source}" -B "${binary}" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF)
if(DEFINED ENV{CORVANE_BUILD_PYTHON})
  list(APPEND configure_args "-DPython3_EXECUTABLE=$ENV{CORVANE_BUILD_PYTHON}")
endif()
if(DEFINED ENV{CORVANE_BUILD_PYTHON_LIBDIR})
  list(APPEND configure_args "-DCORVANE_BUILD_PYTHON_LIBDIR=$ENV{CORVANE_BUILD_PYTHON_LIBDIR}")
  # pkg-config files of the staged runtime, when it ships them, come before the system's.
  if(IS_DIRECTORY "$ENV{CORVANE_BUILD_PYTHON_LIBDIR}/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "$ENV{CORVANE_BUILD_PYTHON_LIBDIR}/pkgconfig:$ENV{PKG_CONFIG_PATH}")
  endif()
endif()
if(DEFINED ENV{LDFLAGS})
  # Read by CMake only when a build folder is first configured; passed on for later runs too.
  list(APPEND configure_args "-DCMAKE_EXE_LINKER_FLAGS=$ENV{LDFLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=$ENV{LDFLAGS}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" ${configure_args} RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the release build failed: ${configured}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${binary}" RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the release build failed: ${built}")
endif()
