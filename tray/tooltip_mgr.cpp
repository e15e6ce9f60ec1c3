/*
 * Turns the service's events into balloons and the user's clicks into actions or answers.
 * KToolTipUIMgr shows an event at once or queues it while one of its balloons is up, and each
 * close brings on the next entry. One window is refilled for the information kinds, a second one
 * serves the messenger suggestion. KToolTipResponseMgr has a balloon of its own outside that queue
 * and replies to the service with the chosen area and a numbered name. The windows are made by the
 * Init methods, which must run before anything can appear.
 */
#include "tooltip_mgr.h"

#include <cwchar>

#include "messenger.h"
#include "module_list.h"
#include "pop_payloads.h"
#include "scoped_handle.h"
#include "skin_res.h"
#include "tray_format.h"
#include "tray_messages.h"
#include "tray_paths.h"

namespace {

// Mark-up item ids.
constexpr wchar_t kTitleId[] = L"tt_title_id";
constexpr wchar_t kTextId[] = L"text_info_id";
constexpr wchar_t kLinkId[] = L"tt_info_hl_id";
constexpr wchar_t kLinkImageId[] = L"tt_info_bmp_id";
constexpr wchar_t kCloseId[] = L"tt_close_id";

std::wstring Skin(const wchar_t* name) {
  return VQGUI::GetSkinString(name);
}

bool SameId(const std::wstring& a, const wchar_t* b) {
  return _wcsicmp(a.c_str(), b) == 0;
}

// The mark-up item takes over the bitmap it is given, so it gets a copy and the manager's own link
// image stays usable for the next balloon.
platform::ScopedBitmap CopyOf(HBITMAP bitmap) {
  if (!bitmap) return platform::ScopedBitmap();
  return platform::ScopedBitmap(
      static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

const wchar_t* PacketProtocol(DWORD protocol) {
  static const wchar_t* const kNames[] = {L"TCP", L"UDP", L"ICMP", L"IGMP"};
  // 1 gives "UDP"; from 4 on the name is empty, which keeps the index inside the table.
  return protocol < 4 ? kNames[protocol] : L"";
}

std::wstring AreaKindText(int kind) {
  // The area sort sits in the upper 16 bits: 0x20000 gives 2, untrusted, and 0x30000 gives 3,
  // unknown. A value below 0x10000 gives 0 and so an empty text.
  switch ((static_cast<uint32_t>(kind) >> 16) & 0xFFFF) {
    case 1:
      return Skin(L"IDS_TRUST_AREA");
    case 2:
      return Skin(L"IDS_UNTRUST_AREA");
    case 3:
      return Skin(L"IDS_UNKNOWN_AREA");
    default:
      return std::wstring();
  }
}

// Title and text of an information balloon; false when its object cannot be read.
bool BalloonTexts(uint32_t kind, const uint8_t* payload, uint32_t length, std::wstring* title,
                  std::wstring* text) {
  switch (kind) {
    case kPopArp: {
      KPopArpInfo arp;
      if (!ReadPopObject(payload, length, arp)) return false;
      std::wstring attack;
      // 5 must be tested first: it also lies within 1 to 8 and would otherwise be named "ARP".
      // Numbers outside that range leave the name empty.
      if (arp.attackKind == 5)
        attack = Skin(L"IDS_IP_CONFLICT");
      else if (arp.attackKind >= 1 && arp.attackKind <= 8)
        attack = L"ARP";
      *title = Skin(L"IDS_TT_ARP_TITLE");
      *text = FillSkinFormat(Skin(L"IDS_TT_ARP_FMT"), {FormatIPv4(arp.Address()), attack});
      return true;
    }
    case kPopVirus: {
      KFindVirusInfoVec viruses;
      if (!ReadPopObject(payload, length, viruses)) return false;
      std::wstring names;
      for (const auto& item : viruses.items) {
        // The separator goes before each name but the first, so A and B become "A、B".
        if (!names.empty()) names += L"、";
        names += item->virusName;
      }
      // The list decides here, not the joined text: an entry whose name is empty does not bring up
      // the unknown-virus text.
      if (viruses.items.empty()) names = Skin(L"IDS_UNKNOW_VIRUS");
      *title = Skin(L"IDS_TT_VIRUS_TITLE");
      *text = FillSkinFormat(Skin(L"IDS_TT_VIRUS_FMT"), {ModuleFileName(viruses.path), names});
      return true;
    }
    case kPopPacket: {
      KPacketFilterInfo packet;
      if (!ReadPopObject(payload, length, packet)) return false;
      *title = Skin(L"IDS_TT_PACKET_TITLE");
      *text = FillSkinFormat(Skin(L"IDS_TT_PACKET_FMT"),
                             {FormatIPv4(packet.address), PacketProtocol(packet.protocol),
                              static_cast<unsigned long>(packet.number)});
      return true;
    }
    case kPopChangeArea: {
      KChangeAreaInfo area;
      if (!ReadPopObject(payload, length, area)) return false;
      *title = Skin(L"IDS_TT_CHANGEAREA_TITLE");
      *text = FillSkinFormat(Skin(L"IDS_TT_CHANGEAREA_FMT"),
                             {area.areaName, AreaKindText(area.areaKind)});
      return true;
    }
    case kPopActiveDefend: {
      KActiveDefendInfo defend;
      if (!ReadPopObject(payload, length, defend)) return false;
      *title = Skin(L"IDS_TT_DEFEND_TILTE");
      *text =
          FillSkinFormat(Skin(L"IDS_TT_DEFEND_FMT"),
                         {FormatIPv4(defend.address), static_cast<unsigned long>(defend.number)});
      return true;
    }
    // This kind, like service down and update complete, reads no object from the payload and so
    // cannot fail here.
    case kPopMsnNotice:
      *title = Skin(L"IDS_TT_MSN_TITLE");
      *text = Skin(L"IDS_TT_MSN_FMT");
      return true;
    case kPopServiceDown:
      *title = Skin(L"IDS_TT_ERROR_TITLE");
      *text = Skin(L"IDS_TT_ERROR_FMT");
      return true;
    case kPopAutoTrust: {
      KAutoTrustInfo trust;
      if (!ReadPopObject(payload, length, trust)) return false;
      *title = Skin(L"IDS_TT_TRUST_TITLE");
      *text = FillSkinFormat(Skin(L"IDS_TT_TRUST_FMT"), {trust.program});
      return true;
    }
    case kPopUpdateComplete:
      *title = Skin(L"IDS_TT_UPDATE_COMPLETE_TITLE");
      *text = Skin(L"IDS_TT_UPDATE_COMPLETE");
      return true;
    default:
      // A kind not listed above counts as readable and gives empty texts.
      title->clear();
      text->clear();
      return true;
  }
}

}  // namespace

// --- KToolTipUIMgr -------------------------------------------------------------------------

bool KToolTipUIMgr::Init() {
  info_.SetAutoHide(true, 5);
  info_.SetOwner(this);
  info_.SetTrayWindow(trayWindow_);
  // The tree has to exist before texts or images are set, because the balloon finds its items by
  // id in it and ignores a call whose item is missing.
  info_.SetMarkup(Skin(L"IDS_TT_TEXT"));
  info_.Create();
  // Loaded once and kept for the manager's lifetime; ShowBalloon picks the red or the green set
  // for each event.
  linkImageRed_ = VQGUI::GetSkinBitmap(L"IDB_TT_INFO_FIXED");
  linkImageGreen_ = VQGUI::GetSkinBitmap(L"IDB_TT_INFO");
  linkTextRed_ = Skin(L"IDS_TT_FIXED");
  linkTextGreen_ = Skin(L"IDS_TT_INFO");
  return info_.IsWindow();
}

// Until this has run msn_ has no window, and ShowMsnSuggestion then shows nothing.
bool KToolTipUIMgr::InitMsnBalloon() {
  msn_.SetAutoHide(true, 5);
  msn_.SetOwner(this);
  msn_.SetTrayWindow(trayWindow_);
  msn_.SetExtraHeight(14);
  msn_.SetMarkup(Skin(L"IDS_TT_MSN_ENABLE"));
  return msn_.Create();
}

// Can run more than once, as the destructor calls it again. DestroyWindow does not pass through
// FadeOut, so no OnClose comes back to start a waiting event during shutdown.
void KToolTipUIMgr::Uninit() {
  if (info_.IsWindow()) info_.DestroyWindow();
  if (msn_.IsWindow()) msn_.DestroyWindow();
  queue_.clear();
}

void KToolTipUIMgr::Enqueue(int id, const uint8_t* payload, uint32_t length) {
  if (!payload || length < kPopEnvelopeBytes) return;
  // Either balloon holds up the queue, so an information event also waits behind the messenger
  // suggestion.
  if (AnyShown()) {
    queue_.push_back(Entry{id, std::vector<uint8_t>(payload, payload + length)});
    return;
  }
  Show(id, payload, length);
}

// Picks the window by kind; an envelope whose kind cannot be read shows nothing, which OnClose
// relies on to go on to the next entry.
void KToolTipUIMgr::Show(int id, const uint8_t* payload, uint32_t length) {
  uint32_t kind = 0;
  if (!GetPopKind(payload, length, &kind)) return;
  if (kind == kPopMsnSuggestion)
    ShowMsnSuggestion(id, payload, length);
  else
    ShowBalloon(id, payload, length);
}

void KToolTipUIMgr::ShowBalloon(int id, const uint8_t* payload, uint32_t length) {
  uint32_t kind = 0;
  if (!GetPopKind(payload, length, &kind)) return;
  std::wstring title, text;
  if (!BalloonTexts(kind, payload, length, &title, &text)) return;  // unreadable: dropped

  // Service down is the only kind in red; link, close button and title band all follow this flag.
  bool red = kind == kPopServiceDown;
  info_.SetItemText(kLinkId, red ? linkTextRed_ : linkTextGreen_);
  info_.SetItemBitmap(kLinkImageId, CopyOf(red ? linkImageRed_.get() : linkImageGreen_.get()));
  info_.SetButtonImage(kCloseId,
                       VQGUI::GetSkinBitmap(red ? L"IDB_TT_CLOSE_RED" : L"IDB_TT_CLOSE_GREEN"));
  info_.SetTitleBand(VQGUI::GetSkinBitmap(red ? L"IDB_TT_BG_RED" : L"IDB_TT_BG_GREEN"));
  // Update complete has no link. Both link items are set for each event, since the window is
  // reused and would otherwise keep the state of the one before.
  bool link = kind != kPopUpdateComplete;
  info_.ShowItem(kLinkId, link);
  info_.ShowItem(kLinkImageId, link);

  // The text must be in place before ShowAtIcon, which measures it to find the height of the
  // window.
  info_.SetItemText(kTextId, text);
  info_.SetItemText(kTitleId, title);
  info_.ShowItem(kTextId, true);
  info_.ShowItem(kTitleId, true);
  // The balloon hands this kind and id back in OnClick and OnClose, so they must be set before it
  // is shown.
  info_.SetEvent(static_cast<int>(kind), id);
  if (info_.IsWindow()) info_.ShowAtIcon();
}

void KToolTipUIMgr::ShowMsnSuggestion(int id, const uint8_t* payload, uint32_t length) {
  uint32_t kind = 0;
  if (!GetPopKind(payload, length, &kind) || kind != kPopMsnSuggestion) return;
  // The suggestion stays for 15 ticks, in place of the 5 set by InitMsnBalloon.
  msn_.SetAutoHide(true, 15);
  msn_.SetButtonImage(kCloseId, VQGUI::GetSkinBitmap(L"IDB_TT_CLOSE_GREEN"));
  msn_.SetTitleBand(VQGUI::GetSkinBitmap(L"IDB_TT_BG_GREEN"));
  msn_.SetEvent(static_cast<int>(kind), id);
  if (msn_.IsWindow()) msn_.ShowAtIcon();
}

// Only "use_msn_id" counts as yes; a click on another item with an id, such as the close button,
// sends 0. A time-out arrives in OnClose instead and sends no answer.
void KToolTipUIMgr::AnswerMsnSuggestion(const std::wstring& itemId) {
  // Sent: the main window has stored the answer when this returns.
  SendMessageW(trayWindow_, WM_MSN_POP_ANSWER, SameId(itemId, L"use_msn_id") ? 1 : 0, 0);
}

// Runs after OnClose for the same click, so the window may already show another event; type still
// names the clicked one.
void KToolTipUIMgr::OnClick(int type, int, const std::wstring& itemId) {
  // The log opens only from the link item, and only for kPopArp and the kinds from kPopVirus to
  // kPopAutoTrust.
  if ((type == int(kPopArp) || (type >= int(kPopVirus) && type <= int(kPopAutoTrust))) &&
      SameId(itemId, kLinkId)) {
    std::wstring program = GetMainWindowProgramPath();
    RunProgram(program.c_str(), L"-OpenDlg Log");
  } else if (type == int(kPopMsnSuggestion)) {
    AnswerMsnSuggestion(itemId);
  }
}

// The arguments are ignored, as the queue moves on however the balloon was closed. With A
// unreadable and B and C waiting behind it, A is dropped, B is shown and C stays, because AnyShown
// then ends the loop.
void KToolTipUIMgr::OnClose(int, int, int) {
  // An entry that cannot be shown is dropped and the next one tried, so nothing is left
  // waiting behind it.
  while (!queue_.empty() && !AnyShown()) {
    // Moved out first, because Show still needs the bytes after the entry has left the queue.
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    Show(entry.id, entry.envelope.data(), static_cast<uint32_t>(entry.envelope.size()));
  }
}

// --- KToolTipResponseMgr -------------------------------------------------------------------

KToolTipResponseMgr::~KToolTipResponseMgr() {
  Destroy();
}

HRESULT KToolTipResponseMgr::Init(INotifyService* notifyService) {
  balloon_.SetAutoHide(true, 15);
  balloon_.SetOwner(this);
  balloon_.SetTrayWindow(trayWindow_);
  balloon_.SetMarkup(Skin(L"IDS_TT_RESPONESE_TEXT"));
  balloon_.SetExtraHeight(33);
  balloon_.Create();
  // The reference is taken even if the window could not be created, and Destroy gives back exactly
  // one, so a second Init needs a Destroy before it.
  if (notifyService) {
    notifyService->AddRef();
    notifyService_ = notifyService;
  }
  return balloon_.IsWindow() ? S_OK : E_FAIL;
}

// Clearing the pointer lets the destructor call this again without a second Release, and makes
// Answer send nothing afterwards.
void KToolTipResponseMgr::Destroy() {
  if (balloon_.IsWindow()) balloon_.DestroyWindow();
  if (notifyService_) notifyService_->Release();
  notifyService_ = nullptr;
}

// Another kind gets empty texts, and the type stored by SetEvent then keeps OnClick and OnClose
// from sending an answer for it.
void KToolTipResponseMgr::ShowAreaQuestion(int id, const uint8_t* payload, uint32_t length) {
  uint32_t kind = 0;
  bool question = GetPopKind(payload, length, &kind) && kind == kPopAreaQuestion;
  balloon_.SetItemText(kTextId, question ? Skin(L"IDS_TT_NET_AREA_FMT") : std::wstring());
  balloon_.SetItemText(kTitleId, question ? Skin(L"IDS_TT_NET_AREA_TILTE") : std::wstring());
  balloon_.SetButtonImage(kCloseId, VQGUI::GetSkinBitmap(L"IDB_TT_CLOSE_GREEN"));
  balloon_.SetTitleBand(VQGUI::GetSkinBitmap(L"IDB_TT_BG_GREEN"));
  balloon_.SetEvent(static_cast<int>(kind), id);
  if (balloon_.IsWindow()) balloon_.ShowAtIcon();
}

void KToolTipResponseMgr::OnClick(int type, int id, const std::wstring& itemId) {
  if (type != int(kPopAreaQuestion)) return;
  // The third argument picks the name counter: 1 is home and 2 is office, while 0x20000 and
  // 0x30000 both fall to the shared "unknow_index". The close button answers "unknown", just as a
  // time-out does.
  if (SameId(itemId, L"tt_trust_home_id"))
    Answer(id, KPopAreaInfo::kHome, 1, L"IDS_POP_TRUST_HOME");
  else if (SameId(itemId, L"tt_trust_office_id"))
    Answer(id, KPopAreaInfo::kOffice, 2, L"IDS_POP_TRUST_OFFICE");
  else if (SameId(itemId, L"tt_untrust_id"))
    Answer(id, KPopAreaInfo::kUntrusted, 0x20000, L"IDS_POP_UNTRUST");
  else if (SameId(itemId, kCloseId))
    Answer(id, KPopAreaInfo::kUnknown, 0x30000, L"IDS_POP_UNKNOWN");
}

// A click closes the balloon too, but its answer follows in OnClick; answering here for any reason
// but the time-out would send the service two replies for one id.
void KToolTipResponseMgr::OnClose(int type, int id, int reason) {
  if (type == int(kPopAreaQuestion) && reason == kClosedByTimeOut)
    Answer(id, KPopAreaInfo::kUnknown, 0x30000, L"IDS_POP_UNKNOWN");
}

void KToolTipResponseMgr::Answer(int id, int areaKind, int counter, const wchar_t* baseText) {
  KPopAreaInfo answer;
  answer.areaKind = areaKind;
  // Making the name also raises the stored counter, so each answer uses up a number.
  answer.areaName = MakeAreaName(counter, Skin(baseText));
  std::vector<uint8_t> block = WritePopAnswer(answer);
  if (!notifyService_) return;  // built, but there is nobody to tell
  notifyService_->Reply(id, block.data(), static_cast<uint32_t>(block.size()));
}

std::wstring KToolTipResponseMgr::MakeAreaName(int which, const std::wstring& base) {
  const wchar_t* valueName = which == 1   ? L"home_index"
                             : which == 2 ? L"office_index"
                                          : L"unknow_index";
  platform::ScopedRegKey key;
  // Creates the key when it is missing, so the first name already has a counter to write to.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kTraySettingsKey, 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.receive(),
                      nullptr) != ERROR_SUCCESS)
    return base;
  DWORD type = 0, number = 0, bytes = sizeof number;
  // A value that is missing, of another type or of another size makes the numbering start at 1.
  if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(&number),
                       &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof number)
    number = 1;
  // A base text "Net" with a stored 7 gives "Net007" and leaves 8 for the next call. Three digits
  // are a minimum: 1000 is written in full.
  std::wstring name =
      FormatBounded(kTrayTextUnits, L"%s%.3d", base.c_str(), static_cast<int>(number));
  DWORD next = number + 1;
  RegSetValueExW(key.get(), valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next),
                 sizeof next);
  return name;
}
