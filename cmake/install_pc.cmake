# Install step of mailview.pc (cmake --install runs it; cmake/install.cmake
# sets mailview_pc_template, mailview_pc_dir and mailview_pc_to_prefix).
# Installed in /usr the file names /usr plainly, so that pkg-config prints
# the system's own paths and leaves out those the compiler searches anyway.
# In any other prefix it finds the prefix from its own place, ${pcfiledir},
# so that a tree installed there keeps working when it is moved.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(MAILVIEW_PC_PREFIX /usr)
else()
  set(MAILVIEW_PC_PREFIX "\${pcfiledir}/${mailview_pc_to_prefix}")
endif()
get_filename_component(mailview_pc_staging ${mailview_pc_template} DIRECTORY)
configure_file(${mailview_pc_template} ${mailview_pc_staging}/pc-install/mailview.pc @ONLY)
file(INSTALL ${mailview_pc_staging}/pc-install/mailview.pc
     DESTINATION ${CMAKE_INSTALL_PREFIX}/${mailview_pc_dir})
