# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts under the prefix:
#   lib/hw/power.ovra.so  the module (no run path: its host has the log libraries loaded)
#   lib/libovralog.so     the stand-in of the maker's log library (unless one is given)
#   bin/powerhost         the host tool, and what it starts: lib/powerhost/powerhost-module, the
#                         module's process, with lib/libpowersim.so, the simulated device
#   share/man/man1/powerhost.1  its manual page
# Run paths start at $ORIGIN, so the installed tree works wherever it lands; a
# library outside the loader's default folders (Debian keeps liblog in
# lib/<multiarch>/android) is added by its absolute folder.

install(TARGETS power LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/hw)

if(TARGET ovralog AND NOT POWER_OVRALOG_LIBRARY)
  set_target_properties(ovralog PROPERTIES INSTALL_RPATH_USE_LINK_PATH ON)
  install(TARGETS ovralog LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

if(TARGET powerhost)
  # powerhost links nothing of the tree's: no run path.
  file(RELATIVE_PATH _power_module_to_lib /${POWERHOST_MODULE_PROGRAM_DIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(powerhost_module PROPERTIES
    INSTALL_RPATH "$ORIGIN/${_power_module_to_lib}"
    INSTALL_RPATH_USE_LINK_PATH ON)
  set_target_properties(powersim PROPERTIES
    INSTALL_RPATH "$ORIGIN"
    INSTALL_RPATH_USE_LINK_PATH ON)
  install(TARGETS powerhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS powerhost_module RUNTIME DESTINATION ${POWERHOST_MODULE_PROGRAM_DIR})
  if(TARGET powerhost_man)
    install(FILES ${POWERHOST_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  install(TARGETS powersim LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  unset(_power_module_to_lib)
endif()
