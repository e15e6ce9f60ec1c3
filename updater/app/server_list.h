// The update servers of the run and the admission servers, both read from the server
// list rivlo.svr (section `update`, section `admission`).
#pragma once
#include <string>
#include <vector>

// Server kinds of the update-server table.
enum : int { kServerIndexAndProgram = 0, kServerEngine = 1, kServerSignature = 2 };

// {edition folder}rivlo.svr, else {language folder}rivlo.svr.
std::wstring ServerListPath();

// Fills the run state's server table and its display name from `path` (ServerListPath
// when empty); `defaultServer` stands for a server the list does not name. Always 1.
int LoadServerList(const std::wstring& path, const std::wstring& defaultServer);

// The first server of `kind` in the run's table; false when there is none.
bool FindUpdateServer(int kind, std::wstring* url);

// The admission query's settings: up to three servers (http://...; ending in '/') and
// the check word the admission server knows the program by (empty when the list holds
// no usable word: exactly 16 printable ASCII characters).
struct AdmissionSettings {
  std::vector<std::string> servers;
  std::string checkWord;
};
AdmissionSettings ReadAdmissionSettings(const std::wstring& path);
