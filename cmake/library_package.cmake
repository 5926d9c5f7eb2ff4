# Installs the library as a CMake package (find_package(vornex) gives the target vornex::packet)
# and as a pkg-config package (vornex.pc).
include(CMakePackageConfigHelpers)

set(VORNEX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornex)
set_target_properties(vornex_packet PROPERTIES EXPORT_NAME packet)
target_include_directories(vornex_packet INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The C++ headers are C++17; a C program needs no C++ compiler at all.
target_compile_features(vornex_packet INTERFACE cxx_std_17)
# The library is C++ inside: a program linked by the C compiler, one written in C against
# <vornex/vornex.h>, needs the C++ runtime named.
target_link_libraries(vornex_packet INTERFACE $<INSTALL_INTERFACE:$<$<LINK_LANGUAGE:C>:stdc++>>)
# A library built with the sanitizers needs their runtimes in every program that links it.
if(VORNEX_SANITIZE)
  target_link_options(vornex_packet INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()

install(TARGETS vornex_packet EXPORT vornexTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vornex)
install(EXPORT vornexTargets NAMESPACE vornex:: DESTINATION ${VORNEX_PACKAGE_DIR})

configure_package_config_file(cmake/vornexConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/vornexConfig.cmake
  INSTALL_DESTINATION ${VORNEX_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vornexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vornexConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/vornexConfigVersion.cmake
  DESTINATION ${VORNEX_PACKAGE_DIR})

# pkg-config: the prefix is found from where the file lies, so the installed tree may move. A
# program linked by the C compiler needs the C++ runtime and the maths library named.
file(RELATIVE_PATH VORNEX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VORNEX_PC_TO_PREFIX "${VORNEX_PC_TO_PREFIX}")
set(VORNEX_PC_LIBS "-lstdc++ -lm")
if(VORNEX_SANITIZE)
  string(PREPEND VORNEX_PC_LIBS "-fsanitize=address,undefined ")
endif()
configure_file(cmake/vornex.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vornex.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vornex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
