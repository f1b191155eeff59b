# Where an installation puts the suite (GNUInstallDirs): the programs in bin,
# the resources in one data folder of the suite's name, the helper programs
# in one libexec folder of that name. The programs find both from their own
# folder, so an installation moved as a whole keeps working.
include(GNUInstallDirs)
set(KV_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
set(KV_HELPERS_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/${PROJECT_NAME})
file(RELATIVE_PATH KV_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/${PROJECT_NAME})
file(RELATIVE_PATH KV_HELPERS_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/${PROJECT_NAME})
