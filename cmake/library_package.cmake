# Installs the decoder as a CMake package: find_package(vornex) gives the target vornex::packet.
include(CMakePackageConfigHelpers)

set(VORNEX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vornex)
set_target_properties(vornex_packet PROPERTIES EXPORT_NAME packet)
target_include_directories(vornex_packet INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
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
