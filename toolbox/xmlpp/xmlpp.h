#pragma once

// The whole XML library: document model, parser and writer, text reader and
// the quoting helper for values put into XPath expressions.
#include "toolbox/xmlpp/attribute.h"
#include "toolbox/xmlpp/commentnode.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/dtdnode.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/encoding.h"
#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/node.h"
#include "toolbox/xmlpp/processinginstructionnode.h"
#include "toolbox/xmlpp/textnode.h"
#include "toolbox/xmlpp/textreader.h"
#include "toolbox/xmlpp/xpath/quote.h"
