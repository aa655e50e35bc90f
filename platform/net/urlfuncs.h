// URL functions of the Internet API: canonicalising and cracking URLs.
//
// InternetCanonicalizeUrlW, for the hierarchical schemes (http, https, ftp,
// gopher, file): lower-cases the scheme and host, makes an empty path "/",
// removes "." and ".." segments, and percent-escapes unsafe characters
// (controls, blank, non-ASCII as UTF-8, and " < > \ ^ ` { | }) in the part
// before the query; with ICU_BROWSER_MODE the query and fragment are copied
// unchanged, otherwise only the fragment is. Other schemes are copied as
// they are. A text without a scheme fails with ERROR_INTERNET_INVALID_URL.
// *length is the buffer size in characters; on success it becomes the
// length written (without the terminator); when the buffer is too small the
// call fails with ERROR_INSUFFICIENT_BUFFER and *length is the size needed
// (with the terminator).
//
// InternetCrackUrlW splits scheme://user:password@host:port/path?extra#frag.
// A component with a null pointer and a non-zero length is answered with a
// pointer into the URL and its length; one with a buffer is copied (its
// length is the buffer size in characters, and becomes the text length;
// ERROR_INSUFFICIENT_BUFFER when it does not fit). When the extra
// information is not requested it stays part of the path. A missing port
// gives the scheme's default port. It splits with ParseInternetAddress and
// fails where that refuses the text.
//
// ParseInternetAddress is the one reading of an address that every part of
// the system uses (the pages that add feeds, the list's comparison key, the
// downloads): scheme ":" ["//" [user [":" password] "@"] host [":" port]]
// path ["?" query] ["#" fragment]. The user information ends at the last
// "@" of the authority and may hold any printable character but "[", "]"
// and "\\"; the host is a name (letters, digits, "-._~!$&'()*+,;=", escapes
// "%XX" of those or of bytes above the ASCII range, and characters above
// that range but the C1 controls) or an IPv6 literal
// in brackets, optionally with a zone ("%25" and the zone's name); the
// port is decimal from 1 to 65535, and an empty port stands for the
// scheme's default. http, https, ftp and gopher need "//" and a host.
// Blanks and controls are refused in the scheme and the authority; the
// path, query and fragment are taken as they stand. Nothing is decoded and
// no case is changed: the parts are views into the text.
#pragma once

#include <string>
#include <string_view>

#include "kernel/types.h"

typedef WORD INTERNET_PORT;
typedef INTERNET_PORT* LPINTERNET_PORT;

#define INTERNET_INVALID_PORT_NUMBER 0
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_DEFAULT_GOPHER_PORT 70
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_DEFAULT_SOCKS_PORT 1080

#define INTERNET_MAX_HOST_NAME_LENGTH 256
#define INTERNET_MAX_USER_NAME_LENGTH 128
#define INTERNET_MAX_PASSWORD_LENGTH 128
#define INTERNET_MAX_PORT_NUMBER_LENGTH 5
#define INTERNET_MAX_PORT_NUMBER_VALUE 65535
#define INTERNET_MAX_PATH_LENGTH 2048
#define INTERNET_MAX_SCHEME_LENGTH 32
#define INTERNET_MAX_URL_LENGTH (INTERNET_MAX_SCHEME_LENGTH + sizeof("://") + INTERNET_MAX_PATH_LENGTH)

enum INTERNET_SCHEME {
  INTERNET_SCHEME_PARTIAL = -2,
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_FTP,
  INTERNET_SCHEME_GOPHER,
  INTERNET_SCHEME_HTTP,
  INTERNET_SCHEME_HTTPS,
  INTERNET_SCHEME_FILE,
  INTERNET_SCHEME_NEWS,
  INTERNET_SCHEME_MAILTO,
  INTERNET_SCHEME_SOCKS,
  INTERNET_SCHEME_FIRST = INTERNET_SCHEME_FTP,
  INTERNET_SCHEME_LAST = INTERNET_SCHEME_SOCKS
};
typedef INTERNET_SCHEME* LPINTERNET_SCHEME;

struct URL_COMPONENTSW {
  DWORD dwStructSize;
  LPWSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPWSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPWSTR lpszUserName;
  DWORD dwUserNameLength;
  LPWSTR lpszPassword;
  DWORD dwPasswordLength;
  LPWSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPWSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};
typedef URL_COMPONENTSW* LPURL_COMPONENTSW;

#define ICU_ESCAPE 0x80000000u
#define ICU_USERNAME 0x40000000u
#define ICU_NO_ENCODE 0x20000000u
#define ICU_DECODE 0x10000000u
#define ICU_NO_META 0x08000000u
#define ICU_ENCODE_SPACES_ONLY 0x04000000u
#define ICU_BROWSER_MODE 0x02000000u
#define ICU_ENCODE_PERCENT 0x00001000u

#ifndef INTERNET_ERROR_BASE
#define INTERNET_ERROR_BASE 12000
#endif
#ifndef ERROR_INTERNET_INVALID_URL
#define ERROR_INTERNET_INVALID_URL 12005
#endif
#ifndef ERROR_INTERNET_UNRECOGNIZED_SCHEME
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006
#endif

struct InternetAddress {
  std::u16string_view scheme;  // as written
  INTERNET_SCHEME nScheme = INTERNET_SCHEME_UNKNOWN;
  bool hasAuthority = false;  // "//" follows the scheme
  bool hasUserInfo = false;   // an "@" ends the user information
  std::u16string_view user;
  bool hasPassword = false;
  std::u16string_view password;
  bool ipLiteral = false;  // the host was written in brackets
  std::u16string_view host;  // without the brackets
  bool hasPort = false;  // a ":" follows the host (its text may be empty)
  std::u16string_view portText;
  INTERNET_PORT port = 0;  // the written port, else the scheme's default
  std::u16string_view path;   // up to "?" or "#"
  std::u16string_view extra;  // "?" or "#" onwards
};

// Splits an address; false when the text is no address by the rules above.
bool ParseInternetAddress(std::u16string_view text, InternetAddress& parts);
// Writes the parts back as an address (the text they were parsed from).
std::u16string AssembleInternetAddress(const InternetAddress& parts);
// The text by which two addresses of one feed compare equal. For http,
// https and ftp it is the address as the WHATWG URL rules write it: the
// scheme in lower case; the host with its escapes decoded, an IPv4 address
// in any of its spellings ("0x7f.1", "2130706433") in dotted decimal, an
// IPv6 literal in the one form inet_ntop writes, a name in lower case and
// one beyond ASCII as its IDNA (UTS 46, non-transitional, through libidn2)
// "xn--" form; the default port left out (an empty port included); the path
// with "\" read as "/", never empty, without "." and ".." segments (also
// escaped as "%2e"); blanks, controls and characters beyond ASCII in the
// path and query escaped as UTF-8, so "café" and "caf%C3%A9" are one;
// the fragment left out. Beyond those rules, the hexadecimal digits of an
// escape are written in upper case (RFC 3986 holds both cases to be one
// octet); no escape is ever decoded outside the host ("%2F" is not "/"),
// and the user information and the case of the path and query stay as
// written, so two addresses that may name different feeds never share a
// key. Other schemes: scheme and host in lower case, the default port left
// out, the rest as written. A text that does not parse is its own key.
// Stored addresses stay as written: only the comparison uses the key.
std::u16string InternetAddressKey(std::u16string_view text);
// The address that reference names on the page at base, resolved as RFC
// 3986 (section 5.2) and the WHATWG URL rules for http and https say, with
// libcurl's URL API: the base's query and fragment take no part in its
// folder; "?q" replaces the query of the page itself; "\" before the query
// is "/"; "http:x" on an http page is relative to it and "https:/h/x" on
// one is "https://h/x"; any run of slashes opening a reference starts its
// host ("///x.png" is "http://x.png/"); "." and ".." segments (escaped
// too) are taken out; blanks and characters beyond ASCII are escaped as
// UTF-8 and the digits of every escape written in upper case; the host is
// written as InternetAddressKey writes it and the default port left out.
// Blanks and controls at the ends of either text and tabs and line ends
// inside are not part of it. A reference with another scheme ("data:",
// "mailto:") is answered as written. Empty when no address results: a
// relative reference on a page that is no http or https address, an
// address libcurl refuses, or libcurl missing.
std::u16string ResolveInternetAddress(std::u16string_view base, std::u16string_view reference);

BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD length, DWORD flags);
BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW components);
