// The accessor slots of the settings interfaces, in slot order. Each user
// defines GET_B/GET_I/GET_T (getter of a boolean, number or text key),
// SET_B/SET_I/SET_T (its setter) and OTHER (a named method written by hand),
// then expands the list.
#pragma once

// Expands to a getter and then a setter for one key. ME_BOOL_PAIR(AutoSave) gives GET_B(AutoSave)
// SET_B(AutoSave), which become bool AutoSave() and bool SetAutoSave(bool value) in the class
// pass. Keys whose getters are grouped ahead of their setters, such as the button visibility and
// button text keys, use GET_ and SET_ directly to keep that order.
#define ME_BOOL_PAIR(Key) GET_B(Key) SET_B(Key)
// The same for a number key: ME_INT_PAIR(SmtpPort) gives an int32_t getter and a
// SetSmtpPort(int32_t) setter, which read and write the key "SmtpPort" as a number.
#define ME_INT_PAIR(Key) GET_I(Key) SET_I(Key)
// The same for a text key; in TIMESettings its getter returns the text after variable expansion.
#define ME_TEXT_PAIR(Key) GET_T(Key) SET_T(Key)

// IMESettings, after ModuleHandle.
#define ME_SETTINGS_SLOTS                                                                               \
  ME_BOOL_PAIR(AutoSave) ME_BOOL_PAIR(AutoSaveIfNotSent) ME_BOOL_PAIR(AutoSend) ME_BOOL_PAIR(AutoSendBox) \
  ME_BOOL_PAIR(AutoClip) ME_BOOL_PAIR(PauseThreads) ME_BOOL_PAIR(PlWaitBox) ME_BOOL_PAIR(AutoContinue)    \
  ME_INT_PAIR(AutoRestart) ME_INT_PAIR(AutoClose) ME_INT_PAIR(AutoDelay)                                  \
  GET_B(SendBtnVis) GET_B(SaveBtnVis) GET_B(PrintBtnVis) GET_B(ShowBtnVis) GET_B(ContinueBtnVis)          \
  GET_B(RestartBtnVis) GET_B(CloseBtnVis)                                                                 \
  SET_B(SendBtnVis) SET_B(SaveBtnVis) SET_B(PrintBtnVis) SET_B(ShowBtnVis) SET_B(ContinueBtnVis)          \
  SET_B(RestartBtnVis) SET_B(CloseBtnVis)                                                                 \
  ME_INT_PAIR(FocusedBtn) ME_TEXT_PAIR(SendAssis) ME_TEXT_PAIR(SaveAssis) ME_TEXT_PAIR(PrintAssis)        \
  ME_BOOL_PAIR(AutoShowBugRep) ME_BOOL_PAIR(UglyBtns) ME_TEXT_PAIR(MailAddr) ME_BOOL_PAIR(SendInBackgr)   \
  ME_BOOL_PAIR(MailAsSmtpServer) ME_BOOL_PAIR(MailAsSmtpClient) ME_BOOL_PAIR(UploadViaHttp)               \
  ME_BOOL_PAIR(MailViaMapi) ME_BOOL_PAIR(MailViaMailto) ME_TEXT_PAIR(SmtpServer) ME_INT_PAIR(SmtpPort)    \
  ME_TEXT_PAIR(SmtpAccount) ME_TEXT_PAIR(SmtpPassword) ME_TEXT_PAIR(HttpServer) ME_INT_PAIR(HttpPort)     \
  ME_TEXT_PAIR(HttpAccount) ME_TEXT_PAIR(HttpPassword) ME_TEXT_PAIR(MailFrom)                             \
  OTHER(ExtraFields)                                                                                      \
  ME_BOOL_PAIR(AttachBugRep) ME_BOOL_PAIR(AttachBugRepFile) ME_BOOL_PAIR(DelBugRepFile)                   \
  ME_TEXT_PAIR(BugRepSendAs) ME_TEXT_PAIR(BugRepZip) ME_INT_PAIR(ScrShotDepth) ME_BOOL_PAIR(ScrShotAppOnly) \
  ME_TEXT_PAIR(ScrShotSendAs) ME_TEXT_PAIR(ScrShotZip)                                                    \
  OTHER(ExtraAttachments)                                                                                 \
  ME_TEXT_PAIR(BugRepFile) ME_BOOL_PAIR(AppendBugReps) ME_INT_PAIR(BugRepFileSize)                        \
  ME_BOOL_PAIR(NoDupExcepts) ME_BOOL_PAIR(NoDupFreezes) ME_INT_PAIR(DupExceptDef) ME_INT_PAIR(DupFreezeDef) \
  ME_BOOL_PAIR(ListThreads) ME_BOOL_PAIR(CpuRegs) ME_BOOL_PAIR(StackDump) ME_BOOL_PAIR(ShowDisAsm)        \
  ME_BOOL_PAIR(HideUglyItems) ME_BOOL_PAIR(ShowRelAddrs) ME_BOOL_PAIR(ShowRelLines)                       \
  ME_BOOL_PAIR(FormatDisAsm) ME_INT_PAIR(LimitDisAsm)                                                     \
  OTHER(IsPluginEnabled) OTHER(ChangePluginEnabled) OTHER(VersionText) OTHER(CreateAssistantByName)       \
  ME_TEXT_PAIR(TitleBar) ME_TEXT_PAIR(ExceptMsg) ME_TEXT_PAIR(FrozenMsg) ME_TEXT_PAIR(BitFaultMsg)        \
  GET_T(SendBtnTxt) GET_T(SaveBtnTxt) GET_T(PrintBtnTxt) GET_T(ShowBtnTxt) GET_T(ContinueBtnTxt)          \
  GET_T(RestartBtnTxt) GET_T(CloseBtnTxt)                                                                 \
  SET_T(SendBtnTxt) SET_T(SaveBtnTxt) SET_T(PrintBtnTxt) SET_T(ShowBtnTxt) SET_T(ContinueBtnTxt)          \
  SET_T(RestartBtnTxt) SET_T(CloseBtnTxt)                                                                 \
  GET_T(OkBtnTxt) GET_T(DetailsBtnTxt) SET_T(OkBtnTxt) SET_T(DetailsBtnTxt)                               \
  GET_T(PlWaitTitle) GET_T(PlWaitText) SET_T(PlWaitTitle) SET_T(PlWaitText)                               \
  ME_TEXT_PAIR(MailSubj) ME_TEXT_PAIR(MailBody) ME_TEXT_PAIR(SendBoxTitle) ME_TEXT_PAIR(PrepAttMsg)       \
  ME_TEXT_PAIR(MxLookMsg) ME_TEXT_PAIR(ConnMsg) ME_TEXT_PAIR(AuthMsg) ME_TEXT_PAIR(SendMailMsg)           \
  ME_TEXT_PAIR(FieldMsg) ME_TEXT_PAIR(SendAttMsg) ME_TEXT_PAIR(SendFinalMsg) ME_TEXT_PAIR(SendFailMsg)

// Pastes the prefixes F1, F2 and Gn onto Suffix and applies the passed macros:
// ME_GROUP_KEYS(NoBugRep, GET_B, SET_B) gives the getters F1NoBugRep, F2NoBugRep and GnNoBugRep,
// then their setters in the same order. GET and SET are macro names, rescanned after substitution,
// so one group serves boolean, number and text keys. F1Classes and F2Classes have no Gn key, so
// they are listed by hand.
#define ME_GROUP_KEYS(Suffix, GET, SET) GET(F1##Suffix) GET(F2##Suffix) GET(Gn##Suffix) SET(F1##Suffix) SET(F2##Suffix) SET(Gn##Suffix)

// IMEModuleSettings, after SettingsUsable and before ReloadSettings.
#define ME_MODULE_SLOTS                                                                                 \
  GET_B(Enabled) OTHER(MinDebugInfo) GET_B(NoSettings) GET_B(CheckFileCrc) GET_B(CheckFreeze)             \
  GET_I(FreezeTimeout)                                                                                    \
  GET_T(F1Classes) GET_T(F2Classes) SET_T(F1Classes) SET_T(F2Classes)                                     \
  ME_GROUP_KEYS(NoBugRep, GET_B, SET_B) ME_GROUP_KEYS(NoScrShot, GET_B, SET_B)                            \
  ME_GROUP_KEYS(NoSuspend, GET_B, SET_B) ME_GROUP_KEYS(NoHandlers, GET_B, SET_B)                          \
  ME_GROUP_KEYS(ShowCfg, GET_I, SET_I) ME_GROUP_KEYS(Assis, GET_T, SET_T)
