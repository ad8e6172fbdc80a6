/*
 * Builds the text of a usage request by hand, as UTF-8, with attribute values passed through the
 * base's XML escaping. Record and list attributes come from the header's visitors, so their names
 * and order stay the protocol's. A caller joins the outputs of AppendRecordElement and hands the
 * joined text to UsageRequestText, which wraps it in the envelope, the method and its argument.
 */
#include "protocol/request_writer.h"

#include "base/text.h"
#include "base/xml_text.h"
#include "protocol/usage_protocol.h"

namespace korvex::protocol {

namespace {

void AppendAttribute(std::string_view name, std::u16string_view value, std::string& out) {
  out += ' ';
  out += name;
  out += "=\"";
  // Attribute values are escaped with the flag set; the argument's character data below passes
  // false.
  AppendXmlEscaped(value, true, out);
  out += '"';
}

}  // namespace

void AppendRecordElement(const RecordTexts& record, std::string_view identity, bool fullTime,
                         std::string& out) {
  out += '<';
  out += kRecordElement;
  ForEachRecordAttribute(record, fullTime,
                         [&out](std::string_view name, std::u16string_view value) {
                           AppendAttribute(name, value, out);
                         });
  if (!identity.empty()) {
    out += ' ';
    out += NameOf(Field::RecordId);
    out += "=\"";
    out += identity;  // hexadecimal digits: nothing to escape
    out += '"';
  }
  out += "/>";
}

std::string UsageRequestText(const CallTexts& call, const ListTexts& list,
                             std::string_view records) {
  const std::string method = RequestBodyText(call.method);
  const std::string argument = RequestBodyText(call.argumentName);
  const std::u16string envelopeNamespace(kEnvelopeNamespace.begin(), kEnvelopeNamespace.end());

  std::string out;
  // The records usually make up most of the size; the extra 1024 bytes leave room for the envelope
  // and the list's attributes.
  out.reserve(records.size() + 1024);
  out += "<soap:Envelope";
  AppendAttribute("xmlns:soap", envelopeNamespace, out);
  out += "><soap:Body><";
  out += method;
  AppendAttribute("xmlns", call.serviceNamespace, out);
  out += "><";
  out += argument;
  out += '>';
  AppendXmlEscaped(call.argumentValue, false, out);
  // The usage list is written inside the argument element, after the argument's text, and an empty
  // records text makes it a self-closing element.
  out += '<';
  out += kUsageListElement;
  ForEachListAttribute(list, [&out](std::string_view name, std::u16string_view value) {
    AppendAttribute(name, value, out);
  });
  if (records.empty()) {
    out += "/>";
  } else {
    out += '>';
    out += records;
    out += "</";
    out += kUsageListElement;
    out += '>';
  }
  out += "</";
  out += argument;
  out += "></";
  out += method;
  out += "></soap:Body></soap:Envelope>";
  return out;
}

}  // namespace korvex::protocol
