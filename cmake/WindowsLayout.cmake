# What a Windows program on Qt needs beside it to run, in one place for the players' folder
# (WindowsDeploy.cmake) and the check of the Windows Qt (qt-windows/smoke): the plugins Qt loads
# at run time, each in the folder it looks for it in, Qt's Japanese texts, and every DLL that
# the programs and those plugins import which is not Windows's own. cmake/LayOutWindows.cmake
# lays a folder out once its programs are built; qf_windows_layout_settings(var) sets var to what
# it takes, as NAME=VALUE pairs (with generator expressions), for a -D of cmake -P or a set() of
# an install script.

# Debian's texts (qt6-translations-l10n, the same Qt version): a .qm file is the same on every
# platform.
find_file(QF_QTBASE_JA qtbase_ja.qm PATHS /usr/share/qt6/translations NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)

function(qf_windows_layout_settings var)
  set(${var}
      # FOLDER:FILE, apart by |: the platform and the style plugins, and the texts where
      # QLibraryInfo looks for the translations of a Qt that lies beside its program (the open
      # dialog's buttons, a box's はい and いいえ).
      "QF_LAYOUT_FILES=platforms:$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>|styles:$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>|translations:${QF_QTBASE_JA}"
      # Where the imported DLLs come from: Qt's own folder, and the compiler, which knows where
      # its shared run-time lies (libstdc++-6.dll and what it takes, which Qt's DLLs are linked
      # against).
      "QF_LAYOUT_QT_BIN=$<TARGET_FILE_DIR:Qt6::Core>"
      "QF_LAYOUT_CXX=${CMAKE_CXX_COMPILER}"
      "QF_LAYOUT_OBJDUMP=${CMAKE_OBJDUMP}"
      PARENT_SCOPE)
endfunction()
