/*
 * Parses the reply with libxml2, checks that its root is a DAV: `multistatus` and turns its
 * `response` children into folders or files. Each response gives up its href first, then its first
 * propstat with a 2xx status, and the fields are read from that propstat's `prop`. Elements are
 * matched by namespace and local name, so the prefix a server picks does not matter. A missing
 * optional property gets a default or stays empty, while a structural fault throws and drops the
 * entries already built.
 */
#include "webdav/multistatus.hpp"

#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "webdav/http_date.hpp"
#include "webdav/webdav_error.hpp"

namespace orvalin::webdav {
namespace {

constexpr const char* kDav = "DAV:";
constexpr const char* kCardDav = "urn:ietf:params:xml:ns:carddav";

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Accepts a null node and answers false, so callers can pass a lookup result or an absent root
// unchecked. An element without a namespace never matches, even when its local name does.
bool is(const xmlNode* node, const char* ns, const char* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         node->ns->href != nullptr && xmlStrEqual(node->ns->href, BAD_CAST ns) &&
         xmlStrEqual(node->name, BAD_CAST name);
}

// Looks at direct children only and returns the first match. The node belongs to the document and
// is valid only as long as that is.
const xmlNode* child(const xmlNode* parent, const char* ns, const char* name) {
  for (const xmlNode* node = parent->children; node != nullptr; node = node->next) {
    if (is(node, ns, name)) return node;
  }
  return nullptr;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of nothing but whitespace becomes empty here; the length computed below needs both
  // positions to exist.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string text_of(const xmlNode* node) {
  // libxml2 allocates this buffer for the caller, so it is copied and then released with xmlFree.
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return trimmed(std::move(text));
}

// Keeps absence apart from emptiness: no such element gives nullopt, an empty element gives "".
std::optional<std::string> property(const xmlNode* prop, const char* name) {
  const xmlNode* node = child(prop, kDav, name);
  if (node == nullptr) return std::nullopt;
  return text_of(node);
}

std::optional<std::int64_t> integer_property(const xmlNode* prop, const char* name) {
  const auto text = property(prop, name);
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // The whole text must be a number that fits: "12 bytes" stops before the end and an overflow
  // sets `ec`, and both count as absent.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

// "HTTP/1.1 200 OK" -> true for any 2xx code.
bool is_success_status(const std::string& status_line) {
  const auto space = status_line.find(' ');
  if (space == std::string::npos) return false;
  int code = 0;
  const char* begin = status_line.data() + space + 1;
  const char* end = status_line.data() + status_line.size();
  const auto [ptr, ec] = std::from_chars(begin, end, code);
  // For "HTTP/1.1 200 OK" parsing starts after the first space and stops after three digits. The
  // length test turns away "0200", whose value alone would pass.
  return ec == std::errc{} && ptr - begin == 3 && code >= 200 && code <= 299;
}

// A response can hold several propstat blocks, one for each status. The first 2xx block that also
// has a `prop` wins, and later ones are not merged in.
const xmlNode* first_successful_prop(const xmlNode* response) {
  for (const xmlNode* node = response->children; node != nullptr; node = node->next) {
    if (!is(node, kDav, "propstat")) continue;
    const xmlNode* status = child(node, kDav, "status");
    const xmlNode* prop = child(node, kDav, "prop");
    if (status != nullptr && prop != nullptr && is_success_status(text_of(status))) return prop;
  }
  return nullptr;
}

WebDAVEntry to_entry(const xmlNode* response) {
  const xmlNode* href_node = child(response, kDav, "href");
  if (href_node == nullptr) throw WebDAVError("回复中的 response 没有 href");
  std::string href = text_of(href_node);

  const xmlNode* prop = first_successful_prop(response);
  if (prop == nullptr) throw WebDAVError("没有成功的 propstat: " + href);

  const xmlNode* type = child(prop, kDav, "resourcetype");
  if (type != nullptr && child(type, kDav, "redirectref") != nullptr) {
    throw WebDAVError("重定向引用: " + href);
  }
  const auto modified = property(prop, "getlastmodified");
  // Without a modification date the entry gets the epoch constant, so the field is filled either
  // way.
  std::string last_modified = modified ? http_date_to_rfc3339(*modified) : kEpochRfc3339;

  if (type != nullptr && child(type, kDav, "collection") != nullptr) {
    WebDAVFolder folder;
    folder.href = std::move(href);
    folder.last_modified = std::move(last_modified);
    folder.quota_used_bytes = integer_property(prop, "quota-used-bytes");
    folder.quota_available_bytes = integer_property(prop, "quota-available-bytes");
    folder.tag = property(prop, "getetag");
    folder.address_book = child(type, kCardDav, "addressbook") != nullptr;
    return folder;
  }
  WebDAVFile file;
  file.href = std::move(href);
  file.last_modified = std::move(last_modified);
  // A missing or unreadable length becomes 0 for a file, whereas the folder quotas above stay
  // empty.
  file.content_length = integer_property(prop, "getcontentlength").value_or(0);
  file.content_type = property(prop, "getcontenttype").value_or("");
  file.tag = property(prop, "getetag");
  return file;
}

}  // namespace

std::vector<WebDAVEntry> parse_multistatus(std::string_view body) {
  // xmlReadMemory takes its length as an int, so a larger body must be refused before the cast.
  if (body.size() > static_cast<std::size_t>(INT_MAX)) throw WebDAVError("回复过大");
  // No network access and no entity substitution: the reply comes from a server
  // the user typed in and must not make us read local files or other hosts.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), "reply.xml", nullptr, options));
  if (!doc) throw WebDAVError("回复不是格式正确的 XML");

  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!is(root, kDav, "multistatus")) throw WebDAVError("回复不是 multistatus 文档");

  std::vector<WebDAVEntry> entries;
  // Whitespace between elements is a node too and is skipped here. A multistatus without responses
  // gives an empty vector, not an error.
  for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
    if (is(node, kDav, "response")) entries.push_back(to_entry(node));
  }
  return entries;
}

}  // namespace orvalin::webdav
