; The Windows installer of the plug-in: finds the media player's folder, puts in_trv.dll into its
; Plugins folder with the example scores and the guide, and registers an uninstaller.
; scripts/package.sh windows builds it with makensis, defining VERSION (CMake's project
; version), STAGE (the folder of the files it installs, as in the zip), LISTS (the folder of
; the generated lists of examples to install and to remove) and OUTFILE.
Unicode true
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Tarvel Player plug-in (in_trv)"
!define PUBLISHER "in_trv developers"
!define PLUGIN "in_trv.dll"
; The player's own installer leaves its folder here, and its uninstaller under the Uninstall key.
!define PLAYER_KEY "Software\Winamp"
!define PLAYER_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\in_trv"
; Everything but the plug-in goes into a folder of its own inside Plugins\, which the player
; does not scan: the examples, the guide and the uninstaller.
!define OWN_FOLDER "Plugins\in_trv"
!define UNINSTALLER "uninstall.exe"
!define EXIT_IN_USE 2

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; The player usually lives under Program Files, which only an administrator may write to.
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_DIRECTORYPAGE_TEXT_TOP "Choose the folder of the media player: Winamp, or a player that loads the same plug-ins (WACUP, XMPlay). ${PLUGIN} goes into its Plugins folder."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ConfirmPlayerFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Installer of ${PRODUCT} ${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; The program of a command line such as an UninstallString, without its quotes and arguments.
; Takes the command line on the stack and leaves the program there.
Function ProgramOfCommand
    Exch $0
    Push $1
    Push $2
    StrCpy $1 $0 1
    ${If} $1 == '"'
        StrCpy $2 1
        ${Do}
            StrCpy $1 $0 1 $2
            ${If} $1 == '"'
            ${OrIf} $1 == ""
                ${ExitDo}
            ${EndIf}
            IntOp $2 $2 + 1
        ${Loop}
        IntOp $2 $2 - 1
        StrCpy $0 $0 $2 1
    ${EndIf}
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; The folder the player's uninstaller sits in, from ROOT's Uninstall key, into $0; empty when
; the key is not there.
!macro PlayerFolderFromUninstaller ROOT
    ${If} $0 == ""
        ReadRegStr $1 ${ROOT} "${PLAYER_UNINSTALL_KEY}" "UninstallString"
        ${If} $1 != ""
            Push $1
            Call ProgramOfCommand
            Pop $1
            ${GetParent} $1 $0
        ${EndIf}
    ${EndIf}
!macroend

; The folder to offer when /D= names none: where an earlier version went (an upgrade stays in
; place), else the player's folder as its installer left it, else the usual default.
Function .onInit
    ${If} $INSTDIR != ""
        Return
    ${EndIf}
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == ""
        ReadRegStr $0 HKCU "${PLAYER_KEY}" ""
    ${EndIf}
    !insertmacro PlayerFolderFromUninstaller HKLM
    !insertmacro PlayerFolderFromUninstaller HKCU
    ${If} $0 == ""
        StrCpy $0 "$PROGRAMFILES\Winamp"
    ${EndIf}
    StrCpy $INSTDIR $0
FunctionEnd

Function ConfirmPlayerFolder
    ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
        MessageBox MB_YESNO|MB_ICONEXCLAMATION "There is no winamp.exe in $INSTDIR.$\r$\n$\r$\nInstall there anyway? (Yes for a compatible player such as WACUP or XMPlay.)" /SD IDYES IDYES +2
        Abort
    ${EndIf}
FunctionEnd

; A player that has loaded the plug-in holds its DLL open: Windows refuses to overwrite or delete
; it then. Offers to retry once the player is closed; gives up with EXIT_IN_USE otherwise, and
; in silent mode at once.
!macro RefuseWhileInUse UN
Function ${UN}RefuseWhileInUse
    Exch $0
    Push $1
    ${DoWhile} ${FileExists} "$0"
        ClearErrors
        FileOpen $1 "$0" a
        ${IfNot} ${Errors}
            FileClose $1
            ${ExitDo}
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONSTOP "$0 is in use.$\r$\n$\r$\nClose the media player and retry." /SD IDCANCEL IDRETRY retry
        SetErrorLevel ${EXIT_IN_USE}
        Abort "$0 is in use: close the media player and run this again."
        retry:
    ${Loop}
    Pop $1
    Pop $0
FunctionEnd
!macroend
!insertmacro RefuseWhileInUse ""
!insertmacro RefuseWhileInUse "un."

; An earlier version leaves by its own uninstaller, run in place, so that none of its files
; stays behind; the new version's files then replace it.
Function RemoveEarlierVersion
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == ""
    ${OrIfNot} ${FileExists} "$0\${OWN_FOLDER}\${UNINSTALLER}"
        Return
    ${EndIf}
    Push "$0\Plugins\${PLUGIN}"
    Call RefuseWhileInUse
    DetailPrint "Removing the version installed in $0"
    ClearErrors
    ExecWait '"$0\${OWN_FOLDER}\${UNINSTALLER}" /S _?=$0\${OWN_FOLDER}' $1
    ${If} ${Errors}
    ${OrIf} $1 != 0
        SetErrorLevel ${EXIT_IN_USE}
        Abort "The version installed in $0 could not be removed."
    ${EndIf}
    Delete "$0\${OWN_FOLDER}\${UNINSTALLER}"
    RMDir "$0\${OWN_FOLDER}"
FunctionEnd

Section "in_trv.dll (the plug-in)" SectionPlugin
    SectionIn RO
    ${IfNot} ${FileExists} "$INSTDIR\winamp.exe"
        DetailPrint "No winamp.exe in $INSTDIR: installing for the player that is there"
    ${EndIf}
    Push "$INSTDIR\Plugins\${PLUGIN}"
    Call RefuseWhileInUse
    Call RemoveEarlierVersion
    SetOutPath "$INSTDIR\Plugins"
    File "${STAGE}/${PLUGIN}"
    SetOutPath "$INSTDIR\${OWN_FOLDER}"
    WriteUninstaller "$INSTDIR\${OWN_FOLDER}\${UNINSTALLER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${OWN_FOLDER}\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${OWN_FOLDER}\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Example scores" SectionExamples
    SetOutPath "$INSTDIR\${OWN_FOLDER}\examples"
    !include "${LISTS}/install-examples.nsh"
SectionEnd

Section "Guide for score writers" SectionGuide
    SetOutPath "$INSTDIR\${OWN_FOLDER}"
    File "${STAGE}/score-language.md"
SectionEnd

Section "-Size"
    ${GetSize} "$INSTDIR\${OWN_FOLDER}" "/S=0K" $0 $1 $2
    ${GetSize} "$INSTDIR\Plugins" "/M=${PLUGIN} /S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; The uninstaller sits in the plug-in's own folder inside Plugins\: $INSTDIR is that folder.
Section "Uninstall"
    ${GetParent} $INSTDIR $0
    Push "$0\${PLUGIN}"
    Call un.RefuseWhileInUse
    Delete "$0\${PLUGIN}"
    !include "${LISTS}/uninstall-examples.nsh"
    RMDir "$INSTDIR\examples"
    Delete "$INSTDIR\score-language.md"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
