; The per-user installer of qfedit for Windows, made by make-packages, which defines:
;   VERSION, VERSION4 (four numbers), LISTS (its folder of install.nsh, uninstall.nsh,
;   programs.nsh and qfedit.ico), LICENSE (the MIT licence as shipped), OUTFILE, SIZE_KB (the installed size).
; It needs no administrator: everything goes below the player's own profile and the registry's
; HKEY_CURRENT_USER. The uninstaller removes exactly what the installer wrote (the same lists),
; so the saves, the history under %LOCALAPPDATA%\qfedit and the settings stay.
; A 64-bit installer for the 64-bit programs: it runs where they run, Wine's wine64 included.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define EDITOR_NAME "草原覇王記 セーブデータエディタ"
!define GRID_NAME "草原覇王記 一覧表"
!define UNINSTALL_KEYS "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_KEYS}\qfedit"

Name "${EDITOR_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\qfedit"
; Installed again, it goes where it went before.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "qfedit ${VERSION}"

!define MUI_ICON "${LISTS}\qfedit.ico"
!define MUI_UNICON "${LISTS}\qfedit.ico"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\qfedit.exe"
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${EDITOR_NAME}（qfedit）のプログラムを削除します。$\r$\nセーブデータとその .BAK、版の履歴（%LOCALAPPDATA%\qfedit\history）、ウィンドウの位置の設定（HKEY_CURRENT_USER\SOFTWARE\ZUB\QFW95_E）は削除せずに残します。"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "${EDITOR_NAME}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "${EDITOR_NAME} セットアップ"
VIAddVersionKey /LANG=${LANG_JAPANESE} "CompanyName" "the qfedit developers"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "Copyright the qfedit developers (MIT)"

Var made     ; how many of the folders above $INSTDIR this installer made
Var folder

Function .onInit
  SetShellVarContext current
FunctionEnd

; A program of the install that is running keeps its .exe and the DLLs it loaded: Windows
; removes and replaces none of them, while everything else would go, and the folder would be
; left half removed (or half replaced) behind an uninstaller that said it was done. A running
; .exe cannot be opened for writing; one that is not running is opened and closed unchanged.
!macro QF_CHECK_RUNNING PROGRAM
  ${If} $R9 == ""
  ${AndIf} ${FileExists} "$R8\${PROGRAM}"
    ClearErrors
    FileOpen $R7 "$R8\${PROGRAM}" a
    ${If} ${Errors}
      StrCpy $R9 "${PROGRAM}"
    ${Else}
      FileClose $R7
    ${EndIf}
  ${EndIf}
!macroend

; $R9: the first program of the install (programs.nsh) that runs from the folder $R8, or "".
!macro QF_RUNNING_PROGRAM_FUNCTION UN
  Function ${UN}RunningProgram
    StrCpy $R9 ""
    !include "${LISTS}\programs.nsh"
  FunctionEnd
!macroend
!insertmacro QF_RUNNING_PROGRAM_FUNCTION ""
!insertmacro QF_RUNNING_PROGRAM_FUNCTION "un."

; Nothing is removed while a program runs; a silent uninstall ends with exit code 2.
Function un.onInit
  SetShellVarContext current
  StrCpy $R8 "$INSTDIR"
  Call un.RunningProgram
  ${If} $R9 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$R9 を終了してからアンインストールしてください。" /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

Section "qfedit"
  ; Nothing is replaced while a program of this install or of the one before runs.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCpy $R8 "$INSTDIR"
  Call RunningProgram
  ${If} $R9 == ""
  ${AndIf} $0 != ""
    StrCpy $R8 "$0"
    Call RunningProgram
  ${EndIf}
  ${If} $R9 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "$R9 を終了してからインストールしてください。" /SD IDOK
    Abort
  ${EndIf}

  ; A version installed before is taken away first by its own uninstaller, so that no file it
  ; had and this one lacks stays behind. It runs from a copy (_?= names its folder), which lets
  ; it remove its own file, and is waited for.
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    InitPluginsDir
    CopyFiles /SILENT "$0\uninstall.exe" "$PLUGINSDIR\previous-uninstall.exe"
    ExecWait '"$PLUGINSDIR\previous-uninstall.exe" /S _?=$0'
    Delete "$PLUGINSDIR\previous-uninstall.exe"
  ${EndIf}

  ; A new profile may lack even the key that holds every program's uninstall key.
  ClearErrors
  EnumRegKey $1 HKCU "${UNINSTALL_KEYS}" 0
  ${If} ${Errors}
    StrCpy $1 1
  ${Else}
    StrCpy $1 0
  ${EndIf}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeUninstallKeys" $1

  ; The folders above $INSTDIR that do not exist yet (on a new profile even
  ; %LOCALAPPDATA%\Programs), innermost first: the uninstaller removes them again when empty.
  StrCpy $made 0
  ${GetParent} "$INSTDIR" $folder
  ${Do}
    ${If} $folder == ""
    ${OrIf} ${FileExists} "$folder\*.*"
      ${ExitDo}
    ${EndIf}
    WriteRegStr HKCU "${UNINSTALL_KEY}" "MadeFolder$made" "$folder"
    IntOp $made $made + 1
    ${GetParent} "$folder" $folder
  ${Loop}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeFolders" $made

  !include "${LISTS}\install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${EDITOR_NAME}.lnk" "$INSTDIR\qfedit.exe"
  CreateShortCut "$SMPROGRAMS\${GRID_NAME}.lnk" "$INSTDIR\qfgrid.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${EDITOR_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the qfedit developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qfedit.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${LISTS}\uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ReadRegDWORD $made HKCU "${UNINSTALL_KEY}" "MadeFolders"
  StrCpy $0 0
  ${While} $0 < $made
    ReadRegStr $folder HKCU "${UNINSTALL_KEY}" "MadeFolder$0"
    ${If} $folder != ""
      RMDir "$folder"
    ${EndIf}
    IntOp $0 $0 + 1
  ${EndWhile}
  Delete "$SMPROGRAMS\${EDITOR_NAME}.lnk"
  Delete "$SMPROGRAMS\${GRID_NAME}.lnk"
  ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "MadeUninstallKeys"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $1 == 1
    DeleteRegKey /ifempty HKCU "${UNINSTALL_KEYS}"
  ${EndIf}
SectionEnd
