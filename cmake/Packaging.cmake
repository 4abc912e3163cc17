# Install rules and the two Debian packages:
#   dazarova-server  the application server, its systemd unit and the example configuration
#   zuvozuri         the task host with the module and its shared libraries
# Both install under /opt/zuvozuri with the build tree's bin/ and lib/ layout; every program and
# library finds its neighbours through a RUNPATH relative to $ORIGIN, so the tree may be moved.
#   cmake --build build/release && (cd build/release && cpack -G DEB)
include_guard(GLOBAL)

set(ZUV_INSTALL_PREFIX /opt/zuvozuri)
set(ZUV_SYSTEMD_UNIT_DIR /lib/systemd/system)
set(ZUV_CONFIG_DIR /etc/dazarova)

install(TARGETS dazarova-server RUNTIME DESTINATION bin COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/dazarova-server.service
        DESTINATION ${ZUV_SYSTEMD_UNIT_DIR} COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/server/dazarova-server.example.toml
        DESTINATION ${ZUV_CONFIG_DIR} RENAME dazarova-server.toml COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/server/dazarova-server.example.toml
        DESTINATION share/doc/dazarova-server COMPONENT server)

install(TARGETS task-host RUNTIME DESTINATION bin COMPONENT client)
install(TARGETS platform suite LIBRARY DESTINATION lib COMPONENT client)
install(TARGETS ZUvOzuri LIBRARY DESTINATION lib COMPONENT client)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuvozuri)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZUvOzuri")
set(CPACK_PACKAGE_CONTACT "ZUvOzuri <root@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ZUV_INSTALL_PREFIX})
set(CPACK_COMPONENTS_ALL server client)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME dazarova-server)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "Servidor de aplicaciones del módulo de asignaciones (gRPC, SQLite o PostgreSQL)")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/server/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/server/postinst
    ${CMAKE_SOURCE_DIR}/packaging/server/prerm
    ${CMAKE_SOURCE_DIR}/packaging/server/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME zuvozuri)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "Anfitrión de tareas con el módulo de asignaciones de cargos al árbol organizacional")
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "fonts-liberation")

include(CPack)
