; The Windows installer of msg2mbx, built by scripts/build-windows-installer.sh with NSIS:
;   makensis -DVERSION=0.1.0 -DPROGRAMS=out/windows -DTARGET=x86-unicode -DOUTFILE=... msg2mbx.nsi
; It installs the 64-bit programs on 64-bit Windows and the 32-bit ones elsewhere, a Start-menu
; folder, the README and the licence, and an uninstaller registered with the system. /S installs
; and uninstalls silently.

Unicode true
; In the 64-bit installer ${RunningX64} is known at build time, which leaves labels unused.
!pragma warning disable 6012
Target ${TARGET}
!include "LogicLib.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\msg2mbx"

Name "msg2mbx ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\msg2mbx"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "msg2mbx"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "msg2mbx setup"
VIAddVersionKey "LegalCopyright" "the msg2mbx authors, MIT licence"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${PROGRAMS}\LICENSE.txt"

Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
    StrCpy $INSTDIR "$PROGRAMFILES64\msg2mbx"
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "msg2mbx"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    File "${PROGRAMS}\x86_64\msg2mbx-cli.exe"
    File "${PROGRAMS}\x86_64\msg2mbx.exe"
  ${Else}
    File "${PROGRAMS}\i686\msg2mbx-cli.exe"
    File "${PROGRAMS}\i686\msg2mbx.exe"
  ${EndIf}
  File "${PROGRAMS}\README.txt"
  File "${PROGRAMS}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\msg2mbx"
  CreateShortcut "$SMPROGRAMS\msg2mbx\msg2mbx.lnk" "$INSTDIR\msg2mbx.exe"
  CreateShortcut "$SMPROGRAMS\msg2mbx\msg2mbx README.lnk" "$INSTDIR\README.txt"
  CreateShortcut "$SMPROGRAMS\msg2mbx\Uninstall msg2mbx.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "msg2mbx"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the msg2mbx authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$INSTDIR\msg2mbx-cli.exe"
  Delete "$INSTDIR\msg2mbx.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\msg2mbx\msg2mbx.lnk"
  Delete "$SMPROGRAMS\msg2mbx\msg2mbx README.lnk"
  Delete "$SMPROGRAMS\msg2mbx\Uninstall msg2mbx.lnk"
  RMDir "$SMPROGRAMS\msg2mbx"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
