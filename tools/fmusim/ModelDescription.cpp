#include "tools/fmusim/ModelDescription.h"
#include "platform/CLocale.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>

namespace fmusim {
namespace {

std::string Attr(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

bool Is(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool ParseUnsigned(const std::string& text, unsigned int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (*end != '\0' || v > 0xFFFFFFFFull) return false;
  out = static_cast<unsigned int>(v);
  return true;
}

}  // namespace

bool ReadModelDescription(const std::string& path, ModelDescription& md, std::string& error) {
  // No network access and no external entities: the file comes from an archive we did not write.
  xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    error = "cannot parse " + path;
    return false;
  }
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || !Is(root, "fmiModelDescription")) {
    xmlFreeDoc(doc);
    error = "no fmiModelDescription element in " + path;
    return false;
  }
  md.fmiVersion = Attr(root, "fmiVersion");
  md.modelName = Attr(root, "modelName");
  md.guid = Attr(root, "guid");
  for (xmlNode* n = root->children; n; n = n->next) {
    if (Is(n, "CoSimulation")) {
      md.modelIdentifier = Attr(n, "modelIdentifier");
      md.canHandleVariableCommunicationStepSize = Attr(n, "canHandleVariableCommunicationStepSize") == "true";
      md.canInterpolateInputs = Attr(n, "canInterpolateInputs") == "true";
    } else if (Is(n, "DefaultExperiment")) {
      md.hasDefaultExperiment = true;
      std::string s = Attr(n, "startTime"), e = Attr(n, "stopTime"), h = Attr(n, "stepSize");
      if (!s.empty()) md.defaultStartTime = StringToDoubleC(s.c_str(), nullptr);
      if (!e.empty()) md.defaultStopTime = StringToDoubleC(e.c_str(), nullptr);
      if (!h.empty()) md.defaultStepSize = StringToDoubleC(h.c_str(), nullptr);
    } else if (Is(n, "ModelVariables")) {
      for (xmlNode* v = n->children; v; v = v->next) {
        if (!Is(v, "ScalarVariable")) continue;
        ScalarVariable sv;
        sv.name = Attr(v, "name");
        if (!ParseUnsigned(Attr(v, "valueReference"), sv.valueReference)) {
          xmlFreeDoc(doc);
          error = "variable \"" + sv.name + "\" has no valid valueReference";
          return false;
        }
        sv.causality = Attr(v, "causality");
        if (sv.causality.empty()) sv.causality = "local";
        sv.variability = Attr(v, "variability");
        if (sv.variability.empty()) sv.variability = "continuous";
        for (xmlNode* t = v->children; t; t = t->next) {
          if (t->type != XML_ELEMENT_NODE) continue;
          sv.type = reinterpret_cast<const char*>(t->name);
          sv.start = Attr(t, "start");
          break;
        }
        md.variables.push_back(std::move(sv));
      }
    }
  }
  xmlFreeDoc(doc);
  if (md.fmiVersion != "2.0") {
    error = "fmiVersion \"" + md.fmiVersion + "\" is not 2.0";
    return false;
  }
  if (md.modelIdentifier.empty()) {
    error = "the FMU does not support co-simulation (no CoSimulation element)";
    return false;
  }
  return true;
}

}  // namespace fmusim
