// The download admission query: before an Internet run downloads its files it asks an
// admission server whether it may start now. The answer 0 defers the run; any other
// answer, and every failure, lets it go on.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "server_list.h"

struct UpdateItemList;

// The new GUID as 32 upper-case hexadecimal digits without separators.
std::string AdmissionGuidText(const GUID& guid);

// "v=4&g=%s&s=%d,%d&bw=%d&appname=%d&p=%d&c=%s" of the fields.
std::string FormatAdmissionQuery(const std::string& guid, int32_t signatureBytes,
                                 int32_t otherBytes, int32_t speed, int32_t silentKind,
                                 const std::string& check);

// The query as sent: the check value is the CRC-32 ("%X") of the query formed with the
// check word in its place. Empty when the word is not usable.
std::string BuildAdmissionQuery(const GUID& guid, int32_t signatureBytes, int32_t otherBytes,
                                int32_t speed, int32_t silentKind, const std::string& checkWord);

// The run's server-file sizes as the query reports them: signature items, then all
// others, without the items already present and verified; each at most 2^31 - 1.
void SumAdmissionSizes(const UpdateItemList& list, int32_t* signatureBytes, int32_t* otherBytes);

// The answer of a reply: its first element's name begins with 'r' and its first
// attribute reads as a decimal integer. False leaves the answer as it was.
bool ParseAdmissionReply(const char* body, size_t length, int* answer);

// Asks the servers in turn (the first that answers 200 counts). Sets *answer only when a
// server answered with a usable reply; without a usable check word nothing is sent.
void QueryAdmission(int* answer, int32_t signatureBytes, int32_t otherBytes, int32_t speed,
                    int32_t silentKind, const AdmissionSettings& settings);

// The worker: posts WM_ADMISSION_RESULT (answer, has items) to the page window it gets.
DWORD WINAPI AdmissionThread(void* page);
