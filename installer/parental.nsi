; The agent's installer and uninstaller: per machine, 64-bit, elevated, in
; English and Portuguese. installer/CMakeLists.txt passes in VERSION, OUTFILE,
; MONITOR_EXE, TRAY_EXE, DATA_FOLDER_SETUP_EXE, STAGE (the task definition
; and the licences) and, when the build has the driver's files, WINDIVERT_DIR.
;
; Every system tool is named by its path under $SYSDIR, so no search order
; decides which program runs; the 64-bit installer's $SYSDIR is the real
; System32, never the 32-bit one.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
; A file that cannot be replaced (a program holding it open) fails the run
; rather than leaving the older file behind an install reported as done.
AllowSkipFiles off
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PRODUCT "Parental"
!define TASK "Parental\Monitor"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "ParentalTray"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Parental"
; ERROR_ELEVATION_REQUIRED: the exit code of a run without administrator rights.
!define EXIT_NOT_ADMIN 740

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; The boot task runs monitor.exe from here as SYSTEM, so it is always this
; folder, which only administrators can write (a /D folder is ignored).
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Parental control installer"
VIAddVersionKey /LANG=1033 "LegalCopyright" "The ${PRODUCT} authors"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one shown on a Windows in neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Portuguese"

LangString NotAdmin ${LANG_ENGLISH} "Only an administrator can install or remove ${PRODUCT}."
LangString NotAdmin ${LANG_PORTUGUESE} "Só um administrador pode instalar ou remover o ${PRODUCT}."
!ifdef WINDIVERT_DIR
LangString FinishText ${LANG_ENGLISH} "${PRODUCT} is installed and protects this PC from now on. The PC's code is shown in a separate window."
LangString FinishText ${LANG_PORTUGUESE} "O ${PRODUCT} está instalado e protege este PC a partir de agora. O código do PC aparece numa janela à parte."
!else
LangString FinishText ${LANG_ENGLISH} "${PRODUCT} is installed and protects this PC from now on. The PC's code is shown in a separate window.$\r$\n$\r$\nThis installer was built without the WinDivert driver: the website filter stays off."
LangString FinishText ${LANG_PORTUGUESE} "O ${PRODUCT} está instalado e protege este PC a partir de agora. O código do PC aparece numa janela à parte.$\r$\n$\r$\nEste instalador foi feito sem o controlador WinDivert: o filtro de sites fica desligado."
!endif
LangString NoDriver ${LANG_ENGLISH} "Built without the WinDivert driver: the website filter stays off."
LangString NoDriver ${LANG_PORTUGUESE} "Feito sem o controlador WinDivert: o filtro de sites fica desligado."
LangString FolderSetAside ${LANG_ENGLISH} "Warning: the data folder was not the agent's own (a link, or another account's folder): it was renamed aside as Parental.untrusted-… and made again."
LangString FolderSetAside ${LANG_PORTUGUESE} "Aviso: a pasta de dados não era do agente (uma ligação, ou uma pasta de outra conta): foi renomeada para Parental.untrusted-… e criada de novo."
LangString FolderFailed ${LANG_ENGLISH} "Warning: the data folder could not be made the agent's own; monitor tries again at each start."
LangString FolderFailed ${LANG_PORTUGUESE} "Aviso: não foi possível tornar a pasta de dados do agente; o monitor tenta de novo em cada arranque."
LangString TaskFailed ${LANG_ENGLISH} "The boot task could not be registered (schtasks: $0). Run the installer again as an administrator."
LangString TaskFailed ${LANG_PORTUGUESE} "Não foi possível registar a tarefa de arranque (schtasks: $0). Execute de novo o instalador como administrador."
LangString UndoFailed ${LANG_ENGLISH} "Warning: monitor.exe --uninstall did not undo everything (exit code $0); its lines are in $APPDATA\${PRODUCT}\monitor_stdout.log."
LangString UndoFailed ${LANG_PORTUGUESE} "Aviso: monitor.exe --uninstall não desfez tudo (código $0); as suas linhas estão em $APPDATA\${PRODUCT}\monitor_stdout.log."
LangString SecProgram ${LANG_ENGLISH} "${PRODUCT}'s programs, boot task and settings"
LangString SecProgram ${LANG_PORTUGUESE} "Programas, tarefa de arranque e definições do ${PRODUCT}"
LangString SecData ${LANG_ENGLISH} "Also delete the data (the PC's code and its local history)"
LangString SecData ${LANG_PORTUGUESE} "Apagar também os dados (o código do PC e o seu histórico local)"

; Runs a command line, its output in the details list, and leaves its exit
; code (or "error" when it could not start) in $0.
!macro RunTool CMDLINE
  nsExec::ExecToLog /OEM '${CMDLINE}'
  Pop $0
!macroend

; Refuses an account without administrator rights: the elevation request
; alone is not enough, since a standard account may run the program without
; it (UAC off, or a shell that ignores the request).
!macro RequireAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP "$(NotAdmin)" /SD IDOK
    SetErrorLevel ${EXIT_NOT_ADMIN}
    Quit
  ${EndIf}
!macroend

; Waits, up to 10 s, until the file at $R0 can be opened for writing, which
; a program still running from it forbids.
!macro WaitUntilReleased UN
Function ${UN}WaitUntilReleased
  ${IfNot} ${FileExists} "$R0"
    Return
  ${EndIf}
  StrCpy $R1 0
  ${DoWhile} $R1 < 40
    ClearErrors
    FileOpen $R2 "$R0" a
    ${IfNot} ${Errors}
      FileClose $R2
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $R1 $R1 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro WaitUntilReleased ""
!insertmacro WaitUntilReleased "un."

; Ends monitor, the tray in every session and the driver, so their files can
; be replaced or removed.
!macro StopPrograms UN
Function ${UN}StopPrograms
  !insertmacro RunTool '"$SYSDIR\taskkill.exe" /F /IM monitor.exe'
  !insertmacro RunTool '"$SYSDIR\taskkill.exe" /F /IM tray.exe'
  !insertmacro RunTool '"$SYSDIR\sc.exe" stop WinDivert'
  StrCpy $R0 "$INSTDIR\monitor.exe"
  Call ${UN}WaitUntilReleased
  StrCpy $R0 "$INSTDIR\tray.exe"
  Call ${UN}WaitUntilReleased
FunctionEnd
!macroend
!insertmacro StopPrograms ""
!insertmacro StopPrograms "un."

Function .onInit
  SetShellVarContext all
  !insertmacro RequireAdmin
  StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  ; An upgrade: nothing of the older version may run while its files are
  ; replaced. The data folder, with the database and the PC code, is kept.
  ${If} ${FileExists} "$INSTDIR\monitor.exe"
    ; Disabled first, so that neither its repetition nor its restart on
    ; failure starts the older monitor again; the new definition enables it.
    !insertmacro RunTool '"$SYSDIR\schtasks.exe" /Change /TN "${TASK}" /DISABLE'
    !insertmacro RunTool '"$SYSDIR\schtasks.exe" /End /TN "${TASK}"'
    Call StopPrograms
  ${EndIf}

  File "/oname=monitor.exe" "${MONITOR_EXE}"
  File "/oname=tray.exe" "${TRAY_EXE}"
  File "${STAGE}\monitor_task.xml"
  SetOutPath "$INSTDIR\licences"
  File "${STAGE}\licences\*.txt"
  SetOutPath "$INSTDIR"
!ifdef WINDIVERT_DIR
  File "${WINDIVERT_DIR}\WinDivert.dll"
  File "${WINDIVERT_DIR}\WinDivert64.sys"
!else
  DetailPrint "$(NoDriver)"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The data folder, made the agent's own by monitor's own routine before
  ; monitor first runs.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\data_folder_setup.exe" "${DATA_FOLDER_SETUP_EXE}"
  ExecWait '"$PLUGINSDIR\data_folder_setup.exe"' $0
  ${If} $0 == 2
    DetailPrint "$(FolderSetAside)"
  ${ElseIf} $0 != 0
    DetailPrint "$(FolderFailed)"
  ${EndIf}

  WriteRegStr HKLM "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\tray.exe"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\tray.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; /F replaces an older version's task with this definition.
  !insertmacro RunTool '"$SYSDIR\schtasks.exe" /Create /XML "$INSTDIR\monitor_task.xml" /TN "${TASK}" /F'
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "$(TaskFailed)" /SD IDOK
    SetErrorLevel 1
    Abort
  ${EndIf}
  ; The PC's code, in the installing user's own session where its box is
  ; seen; the installer does not wait for the box to be closed, only (up to
  ; 10 s) for the code file, so the task's monitor reads the code that the
  ; box shows rather than drawing one of its own at the same moment.
  Exec '"$INSTDIR\monitor.exe" --setup'
  StrCpy $R1 0
  ${DoWhile} $R1 < 40
    ${If} ${FileExists} "$APPDATA\${PRODUCT}\install_id.txt"
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $R1 $R1 + 1
  ${Loop}
  ; Started now, so the PC is protected without a reboot.
  !insertmacro RunTool '"$SYSDIR\schtasks.exe" /Run /TN "${TASK}"'
SectionEnd

; An upgrade that failed halfway leaves the PC protected by what is there.
Function .onInstFailed
  !insertmacro RunTool '"$SYSDIR\schtasks.exe" /Change /TN "${TASK}" /ENABLE'
  !insertmacro RunTool '"$SYSDIR\schtasks.exe" /Run /TN "${TASK}"'
FunctionEnd

Section "!un.$(SecProgram)" SecProgram
  SectionIn RO
  ; The task is disabled and deleted before monitor is ended, so neither its
  ; repetition nor its restart on failure starts monitor again.
  !insertmacro RunTool '"$SYSDIR\schtasks.exe" /Change /TN "${TASK}" /DISABLE'
  !insertmacro RunTool '"$SYSDIR\schtasks.exe" /End /TN "${TASK}"'
  !insertmacro RunTool '"$SYSDIR\schtasks.exe" /Delete /TN "${TASK}" /F'
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_VALUE}"
  Call un.StopPrograms

  ; What monitor changed on the PC, undone by monitor itself (its lines go
  ; to its log in the data folder).
  ${If} ${FileExists} "$INSTDIR\monitor.exe"
    ExecWait '"$INSTDIR\monitor.exe" --uninstall' $0
    ${If} $0 != 0
      DetailPrint "$(UndoFailed)"
      SetErrorLevel 2
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\monitor.exe"
  Delete "$INSTDIR\tray.exe"
  Delete "$INSTDIR\monitor_task.xml"
  Delete "$INSTDIR\WinDivert.dll"
  Delete /REBOOTOK "$INSTDIR\WinDivert64.sys"
  RMDir /r "$INSTDIR\licences"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; Unticked unless the parent ticks it, or passes /DELETEDATA to a silent run.
Section /o "un.$(SecData)" SecData
  RMDir /r "$APPDATA\${PRODUCT}"
SectionEnd

; After the sections, whose indexes it needs.
Function un.onInit
  SetShellVarContext all
  !insertmacro RequireAdmin
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DELETEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecData}
  ${EndIf}
FunctionEnd
