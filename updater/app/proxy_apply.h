// The run's proxy on the shared HTTP handle, and Internet Explorer's proxy as the index
// page reads it.
#pragma once
#include <string>

// Sets the proxy of the run state's method on the application's shared handle (method
// 0, and method 1 without a usable Internet Explorer proxy: no proxy at all). 1 when the
// HTTP layer took it.
int ApplyProxySettings();

// ProxyServer of the current user's Internet Settings: the part after "http=" (HTTP) or
// "socks=" (SOCKS 5), else the whole text (HTTP), up to the first ';', split at the
// first ':' into host and decimal port. 1 when the port is above 0.
int GetIEProxy(std::wstring* host, int* port, int* kind);
// The same rule on a given ProxyServer text.
int ParseIEProxyText(const std::wstring& value, std::wstring* host, int* port, int* kind);
