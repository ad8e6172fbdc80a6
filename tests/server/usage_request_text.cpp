/*
 * Builds LogUsage SOAP bodies from attribute lists. The list attributes become those of one lics
 * element, and each record becomes a rec element inside it; nullopt attributes are left out and
 * every value is markup-escaped. Record supplies the fixed attributes a test record needs, and Set
 * changes one attribute in place. Body fills the two open values, gDel and the batch identity,
 * from the records.
 */
#include "usage_request_text.h"

#include "common/text_output.h"
#include "services/soap_document.h"
#include "services/usage_batch.h"

namespace plexon::test {

// Minutes get ":00-00:00" appended for seconds and a zero UTC offset: "2026-12-12T08:30" becomes
// "2026-12-12T08:30:00-00:00".
Attributes RequestText::Record(const std::string& line, const std::string& start,
                               const std::string& end, const std::string& user) {
  return {{"Ver", "7.2"},
          {"hID", "ws-014"},
          {"cSID", "S-1-5-21-1"},
          {"uID", user},
          {"uSID", "S-1-5-21-1-1104"},
          {"cAttrs", "Dept=Design"},
          {"sTime", start + ":00-00:00"},
          {"eTime", end + ":00-00:00"},
          {"rID", Sha1Hex(line)}};
}

// Replaces the first attribute with that name and keeps its place in the order, or appends the
// name at the end if it is absent. A nullopt value keeps the entry but leaves it out of the text.
void Set(Attributes& attributes, const std::string& name, std::optional<std::string> value) {
  for (auto& [key, current] : attributes) {
    if (key == name) {
      current = std::move(value);
      return;
    }
  }
  attributes.emplace_back(name, std::move(value));
}

namespace {

void AppendAttributes(std::string& out, const Attributes& attributes) {
  for (const auto& [name, value] : attributes) {
    if (!value) continue;
    out += ' ' + name + "=\"";
    AppendMarkupEscaped(out, *value);
    out += '"';
  }
}

}  // namespace

std::string RequestText::Body() const {
  Attributes listAttributes = list;
  for (auto& [name, value] : listAttributes) {
    // gDel takes the record count only while it is nullopt. A value a test set is sent unchanged.
    if (name == "gDel" && !value) value = std::to_string(records.size());
  }
  std::string ids;
  // The default batch identity is the SHA-1 of every present rID, each followed by a newline, in
  // record order. The same records in another order therefore give another identity.
  for (const Attributes& record : records) {
    for (const auto& [name, value] : record) {
      if (name == "rID" && value) ids += *value + '\n';
    }
  }
  std::string body =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<LogUsage xmlns=\"http://www.tarnell.com/plexonserver/webservices/\"><batchId>";
  body += batchId ? *batchId : Sha1Hex(ids);
  body += "<lics";
  AppendAttributes(body, listAttributes);
  body += '>';
  for (const Attributes& record : records) {
    body += "<rec";
    AppendAttributes(body, record);
    body += "/>";
  }
  body += "</lics></batchId></LogUsage></soap:Body></soap:Envelope>";
  return body;
}

}  // namespace plexon::test
