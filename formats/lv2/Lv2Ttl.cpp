// The bundle's description, written from the effect itself: its parameters
// (names, steps, item texts, defaults, fillers) and its factory bank (each
// program's values and state).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/lv2/Lv2Plugin.h"

#ifndef KES_VERSION_TEXT
// Used when the build gives no version text; the LV2 versions written below come from it.
#define KES_VERSION_TEXT "0.0.0"
#endif

namespace formats::lv2 {
namespace {

// Turtle prefix declarations that head every written file, ending with a blank line before the
// first subject.
const char kPrefixes[] =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// Makes a Turtle string literal: a quote or backslash gets a backslash before it, and characters
// below 0x20 are dropped, so the text a"b followed by a newline becomes "a\"b".
std::string Quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) q += c;
  }
  return q + "\"";
}

// A Turtle decimal or double that reads back as the same float.
std::string Number(double v) {
  char text[40];
  // Rounds through float first, so the text is the value the port will hold; nine significant
  // digits read back as the same float, and 0.1 prints as 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(v)));
  std::string s = text;
  // A whole number would read as an integer in Turtle, so 1 becomes 1.0 and stays a decimal.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Base64 with '=' padding: each group of three bytes gives four digits, so four bytes give eight
// characters ending in "==".
std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes missing from the last group are read as zero, and their digits are replaced by '='
    // below.
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// Programs are numbered from 1 with at least two digits: program 0 gives #preset01 and program 99
// gives #preset100.
std::string PresetUri(int32_t program) {
  char name[16];
  std::snprintf(name, sizeof name, "%02d", program + 1);
  return std::string(kPluginUri) + "#preset" + name;
}
// Uses the same numbering as PresetUri, so the manifest's seeAlso names the file that WriteBundle
// writes for that program.
std::string PresetFile(int32_t program) {
  char name[24];
  std::snprintf(name, sizeof name, "preset%02d.ttl", program + 1);
  return name;
}

// Creates or truncates the file; a failed open, write or close leaves the stream failed, and then
// why names the path.
bool Write(const std::string& path, const std::string& text, std::string& why) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) why = "cannot write " + path;
  return static_cast<bool>(f);
}

}  // namespace

// Keeps ASCII letters, digits and underscores; an empty result, or one starting with a digit, gets
// "p" and the index in front, so "3 Band" at index 5 becomes "p53Band" and "Gain (dB)" becomes
// "GaindB".
std::string PortSymbol(const std::string& name, int32_t index) {
  std::string s;
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') s += c;
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) s = "p" + std::to_string(index) + s;
  return s;
}

// Writes manifest.ttl and talvern.ttl first, then one file for each factory program; the first
// failure returns at once and leaves the files already written in place.
bool WriteBundle(PluginEntry entry, const std::string& dir, const std::string& binary, std::string& why) {
  // Made without a listener; its parameters, value texts and programs are what the files describe.
  auto a = EffectAdapter::Create(entry, nullptr, "Kestrune", "LV2 description");
  if (!a) {
    why = "the effect was not made";
    return false;
  }
  const std::vector<ParamDesc>& params = a->Params();
  const int32_t count = static_cast<int32_t>(params.size());
  std::vector<std::string> symbols;
  // A symbol equal to an earlier one gets "p<index>_" in front, so two parameters named Gain at
  // indices 0 and 4 give Gain and p4_Gain.
  for (const ParamDesc& d : params) {
    std::string s = PortSymbol(d.Name, d.Index);
    for (const std::string& t : symbols)
      if (t == s) s = "p" + std::to_string(d.Index) + "_" + s;
    symbols.push_back(s);
  }

  std::ostringstream manifest;
  manifest << kPrefixes << "<" << kPluginUri << ">\n  a lv2:Plugin ;\n  lv2:binary <" << binary
           << "> ;\n  rdfs:seeAlso <talvern.ttl> .\n\n";
  manifest << "<" << kUiUri << ">\n  a ui:X11UI ;\n  ui:binary <" << binary << "> ;\n  rdfs:seeAlso <talvern.ttl> .\n";
  // Each program gets a preset entry whose seeAlso names the file written for it in the last loop.
  for (int32_t k = 0; k < a->ProgramCount(); ++k)
    manifest << "\n<" << PresetUri(k) << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << kPluginUri
             << "> ;\n  rdfs:seeAlso <" << PresetFile(k) << "> .\n";

  // LV2 versions: a minor version that is odd marks a development release;
  // ours is even (2 × (major × 1000 + minor)), the micro version our own.
  int major = 0, minor = 0, micro = 0;
  // Parts of the version text that do not parse stay 0; "1.2.3" gives minorVersion (1 × 1000 + 2)
  // × 2 = 2004 and microVersion 3.
  std::sscanf(KES_VERSION_TEXT, "%d.%d.%d", &major, &minor, &micro);
  std::ostringstream plugin;
  // The UI requires a parent window and instance access, the two features without which
  // Lv2Ui.cpp's Instantiate returns null.
  plugin << kPrefixes << "<" << kUiUri << ">\n  a ui:X11UI ;\n"
         << "  lv2:requiredFeature ui:parent, <http://lv2plug.in/ns/ext/instance-access> ;\n"
         << "  lv2:optionalFeature ui:resize ;\n  lv2:extensionData ui:idleInterface .\n\n";
  plugin << "<" << kStateKey << ">\n  a rdf:Property ;\n  rdfs:label \"Talvern state\" ;\n"
         << "  rdfs:comment \"The effect's programs and settings behind a header of ours\" ;\n"
         << "  rdfs:range atom:Chunk .\n\n";
  plugin << "<" << kPluginUri
         << ">\n  a lv2:Plugin, lv2:CompressorPlugin, doap:Project ;\n  doap:name \"Kestrune Talvern\" ;\n"
         << "  doap:maintainer [ foaf:name \"Kestrune\" ] ;\n"
         << "  rdfs:comment \"Stereo spectral dynamics processor: 39 bands, each with its own compressor/expander, "
            "gain, width and pan\" ;\n"
         << "  lv2:minorVersion " << (major * 1000 + minor) * 2 << " ;\n  lv2:microVersion " << micro << " ;\n"
         << "  lv2:optionalFeature lv2:hardRTCapable, urid:map, opts:options ;\n"
         << "  opts:supportedOption bufsz:maxBlockLength ;\n  lv2:extensionData state:interface ;\n"
         << "  ui:ui <" << kUiUri << "> ;\n  lv2:port";
  // Control port i is parameter i, the layout that Connect expects, and its range runs from 0 to
  // the parameter's Max().
  for (int32_t i = 0; i < count; ++i) {
    const ParamDesc& d = params[static_cast<size_t>(i)];
    plugin << (i ? " ," : "") << " [\n    a lv2:InputPort, lv2:ControlPort ;\n    lv2:index " << i
           << " ;\n    lv2:symbol " << Quoted(symbols[static_cast<size_t>(i)]) << " ;\n    lv2:name " << Quoted(d.Name)
           << " ;\n    lv2:default " << Number(d.Default) << " ;\n    lv2:minimum 0.0 ;\n    lv2:maximum "
           << Number(d.Max());
    // A hidden parameter keeps its port but is marked as not shown, and it gets no scale points.
    if (d.Hidden) plugin << " ;\n    lv2:portProperty pprops:notOnGUI";
    if (d.Steps && !d.Hidden) {
      plugin << " ;\n    lv2:portProperty lv2:integer, lv2:enumeration ;\n    lv2:scalePoint";
      // Writes Steps + 1 points, each labelled with the effect's own value text, so Steps = 2
      // gives the values 0, 1 and 2.
      for (int32_t k = 0; k <= d.Steps; ++k)
        plugin << (k ? " ," : "") << " [ rdfs:label " << Quoted(a->ValueText(i, k)) << " ; rdf:value " << Number(k)
               << " ]";
    }
    plugin << "\n  ]";
  }
  const char* audio[4][3] = {{"InputPort", "in_l", "Input L"},
                             {"InputPort", "in_r", "Input R"},
                             {"OutputPort", "out_l", "Output L"},
                             {"OutputPort", "out_r", "Output R"}};
  // The audio ports follow the controls at count..count+3, the indices that Connect maps to In and
  // Out.
  for (int k = 0; k < 4; ++k)
    plugin << " , [\n    a lv2:" << audio[k][0] << ", lv2:AudioPort ;\n    lv2:index " << count + k
           << " ;\n    lv2:symbol \"" << audio[k][1] << "\" ;\n    lv2:name \"" << audio[k][2] << "\"\n  ]";
  plugin << " .\n";

  if (!Write(dir + "/manifest.ttl", manifest.str(), why) || !Write(dir + "/talvern.ttl", plugin.str(), why))
    return false;
  for (int32_t k = 0; k < a->ProgramCount(); ++k) {
    // Each program is chosen on the adapter before its values and state are read, so each file
    // holds the settings of that program.
    if (!a->SetProgram(k)) {
      why = "program " + std::to_string(k) + " was not chosen";
      return false;
    }
    std::ostringstream preset;
    preset << kPrefixes << "<" << PresetUri(k) << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << kPluginUri
           << "> ;\n  rdfs:label " << Quoted(a->ProgramName(k)) << " ;\n  lv2:port";
    for (int32_t i = 0; i < count; ++i)
      preset << (i ? " ," : "") << " [ lv2:symbol " << Quoted(symbols[static_cast<size_t>(i)]) << " ; pset:value "
             << Number(a->GetPlain(i)) << " ]";
    // The state property carries the blob that SaveState makes, the same one Save stores, written
    // as base64 text.
    preset << " ;\n  state:state [ <" << kStateKey << "> \"" << Base64(a->SaveState()) << "\"^^xsd:base64Binary ] .\n";
    if (!Write(dir + "/" + PresetFile(k), preset.str(), why)) return false;
  }
  return true;
}

}  // namespace formats::lv2
