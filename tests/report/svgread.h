// A small XML reader for the tests of the SVG map: elements with their attributes, parent
// and text, enough to read back what kestrel::svg writes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace svgread {

struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  int parent = -1;
  std::string text;  // character data directly inside it
  bool has(const std::string& a) const { return attrs.count(a) != 0; }
  std::string at(const std::string& a) const {
    auto it = attrs.find(a);
    return it == attrs.end() ? "<absent>" : it->second;
  }
};

inline std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t end = s.find(';', i);
    std::string e = s.substr(i + 1, end - i - 1);
    out += e == "amp" ? "&" : e == "lt" ? "<" : e == "gt" ? ">" : e == "quot" ? "\"" : "?";
    i = end;
  }
  return out;
}

inline std::vector<Element> parse(const std::string& doc) {
  std::vector<Element> els;
  std::vector<int> open;
  size_t i = 0;
  while (i < doc.size()) {
    size_t lt = doc.find('<', i);
    if (lt == std::string::npos) break;
    if (!open.empty()) els[open.back()].text += unescape(doc.substr(i, lt - i));
    size_t gt = doc.find('>', lt);
    std::string tag = doc.substr(lt + 1, gt - lt - 1);
    i = gt + 1;
    if (tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      open.pop_back();
      continue;
    }
    bool empty = tag.back() == '/';
    if (empty) tag.pop_back();
    Element e;
    size_t p = tag.find_first_of(" \n");
    e.name = tag.substr(0, p);
    while (p != std::string::npos && p < tag.size()) {
      size_t eq = tag.find('=', p);
      if (eq == std::string::npos) break;
      std::string key = tag.substr(p + 1, eq - p - 1);
      key.erase(0, key.find_first_not_of(" \n"));
      size_t q2 = tag.find('"', eq + 2);
      e.attrs[key] = unescape(tag.substr(eq + 2, q2 - eq - 2));
      p = q2 + 1;
    }
    e.parent = open.empty() ? -1 : open.back();
    els.push_back(e);
    if (!empty) open.push_back(static_cast<int>(els.size() - 1));
  }
  return els;
}

// The title text of element i.
inline std::string titleof(const std::vector<Element>& els, size_t i) {
  for (size_t j = i + 1; j < els.size(); j++)
    if (els[j].parent == static_cast<int>(i) && els[j].name == "title") return els[j].text;
  return "<none>";
}

// The elements that stand for a sector record: those with data-sector.
inline std::vector<size_t> segments(const std::vector<Element>& els) {
  std::vector<size_t> out;
  for (size_t i = 0; i < els.size(); i++)
    if (els[i].has("data-sector")) out.push_back(i);
  return out;
}

}  // namespace svgread
