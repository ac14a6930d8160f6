; The Windows installer of msg2mbx, built by scripts/build-windows-installer.sh with NSIS:
;   makensis -DVERSION=0.1.0 -DPROGRAMS=out/windows -DTARGET=x86-unicode -DOUTFILE=... msg2mbx.nsi
; It installs the 64-bit programs on 64-bit Windows and the 32-bit ones elsewhere, a Start-menu
; folder, the user documents and the licence, and an uninstaller registered with the system. /S
; installs and uninstalls silently; /D=FOLDER (last on the command line) installs into FOLDER.
; Installed again, it goes where the last install went.

Unicode true
; In the 64-bit installer ${RunningX64} is known at build time, which leaves labels unused.
!pragma warning disable 6012
Target ${TARGET}
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\msg2mbx"
; Where the window starts from the Start menu: each user's own Documents folder, as the system
; expands it when the shortcut is started, so that its boxes propose a folder the user can write.
!define START_FOLDER "%USERPROFILE%\Documents"

Name "msg2mbx ${VERSION}"
OutFile "${OUTFILE}"
; No InstallDir: .onInit sees an empty $INSTDIR unless /D= gave one, and picks the folder then.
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

!define MUI_FINISHPAGE_TITLE "msg2mbx is installed"
!define MUI_FINISHPAGE_TEXT "Start msg2mbx from the Start menu. It starts in your Documents \
folder, and proposes to export it into Documents\Test.MBX.$\r$\n$\r$\nTo export your mail \
reader's message store, type the folder that holds its .msg files into the first box, or pick it \
with the folder button beside the box, then check the mailbox name in the second box and press \
Start.$\r$\n$\r$\nThe documents (Start menu, msg2mbx documents) tell more, and how to take the \
mailbox into your mail program: Thunderbird, Evolution, KMail, Mutt, Apple Mail or Gmail."
!define MUI_FINISHPAGE_LINK "Importing the mailbox into your mail program"
!define MUI_FINISHPAGE_LINK_LOCATION "$INSTDIR\docs\importing.html"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\docs\README.html"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the documents"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_LICENSE "${PROGRAMS}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var PreviousDir  ; where the last install went, from its registration; empty for none
Var MadeFolder   ; the outermost folder of $INSTDIR this install made; empty for none

; Removes the folder $0 and those above it up to the folder $1 that an install made, as far as
; they are empty.
!macro REMOVE_MADE_FOLDERS UN
Function ${UN}RemoveMadeFolders
  RMDir "$0"
  ${If} $1 != ""
    ${DoWhile} $0 != $1
      ${GetParent} $0 $0
      ${If} $0 == ""
        ${Break}
      ${EndIf}
      RMDir "$0"
    ${Loop}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro REMOVE_MADE_FOLDERS ""
!insertmacro REMOVE_MADE_FOLDERS "un."

Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ReadRegStr $PreviousDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $INSTDIR == ""
    ${If} $PreviousDir != ""
      StrCpy $INSTDIR $PreviousDir
    ${ElseIf} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\msg2mbx"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\msg2mbx"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "msg2mbx"
  SetShellVarContext all
  ; An install elsewhere is removed first, so that there is one copy, registered once.
  ${If} $PreviousDir != ""
  ${AndIf} $PreviousDir != $INSTDIR
  ${AndIf} ${FileExists} "$PreviousDir\uninstall.exe"
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "MadeFolder"
    ExecWait '"$PreviousDir\uninstall.exe" /S _?=$PreviousDir'
    ; Run in place, the uninstaller leaves itself behind.
    Delete "$PreviousDir\uninstall.exe"
    StrCpy $0 $PreviousDir
    Call RemoveMadeFolders
  ${EndIf}
  ; The folders about to be made, for the uninstaller to remove again.
  ${If} $PreviousDir == $INSTDIR
    ReadRegStr $MadeFolder HKLM "${UNINSTALL_KEY}" "MadeFolder"
  ${Else}
    StrCpy $MadeFolder ""
  ${EndIf}
  StrCpy $0 $INSTDIR
  ${DoUntil} ${FileExists} "$0\*.*"
    StrCpy $MadeFolder $0
    ${GetParent} $0 $0
  ${LoopUntil} $0 == ""

  SetOutPath "$INSTDIR"
  ; What the first installer put there instead of the documents.
  Delete "$INSTDIR\README.txt"
  Delete "$SMPROGRAMS\msg2mbx\msg2mbx README.lnk"
  ${If} ${RunningX64}
    File "${PROGRAMS}\x86_64\msg2mbx-cli.exe"
    File "${PROGRAMS}\x86_64\msg2mbx.exe"
  ${Else}
    File "${PROGRAMS}\i686\msg2mbx-cli.exe"
    File "${PROGRAMS}\i686\msg2mbx.exe"
  ${EndIf}
  File "${PROGRAMS}\LICENSE.txt"
  SetOutPath "$INSTDIR\docs"
  File "${PROGRAMS}\docs\*.html"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\msg2mbx"
  ; A shortcut starts in $OUTDIR.
  StrCpy $OUTDIR "${START_FOLDER}"
  CreateShortcut "$SMPROGRAMS\msg2mbx\msg2mbx.lnk" "$INSTDIR\msg2mbx.exe"
  CreateShortcut "$SMPROGRAMS\msg2mbx\msg2mbx documents.lnk" "$INSTDIR\docs\README.html"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\msg2mbx\Uninstall msg2mbx.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "msg2mbx"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the msg2mbx authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\msg2mbx.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "MadeFolder" "$MadeFolder"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  ReadRegStr $MadeFolder HKLM "${UNINSTALL_KEY}" "MadeFolder"
  Delete "$INSTDIR\msg2mbx-cli.exe"
  Delete "$INSTDIR\msg2mbx.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\docs\*.html"
  RMDir "$INSTDIR\docs"
  Delete "$INSTDIR\uninstall.exe"
  StrCpy $0 $INSTDIR
  StrCpy $1 $MadeFolder
  Call un.RemoveMadeFolders
  Delete "$SMPROGRAMS\msg2mbx\msg2mbx.lnk"
  Delete "$SMPROGRAMS\msg2mbx\msg2mbx documents.lnk"
  Delete "$SMPROGRAMS\msg2mbx\Uninstall msg2mbx.lnk"
  RMDir "$SMPROGRAMS\msg2mbx"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
