#include "qvn_lib/app/ProgramContext.h"

#include "qvn_lib/app/MediaToolWiring.h"
#include "qvn_lib/app/NleExportWiring.h"
#include "writers/avid/AvidOPAtomWriter.h"

namespace quorvane_app {

ProgramContext MakeProgramContext() {
  ProgramContext context;
  // A copy: the default table keeps only the format writers' own classes.
  context.writers = DefaultWriterConstructors();
  AddRawWriterConstructors(context.writers);
  AddAvidOPAtomWriterConstructors(context.writers);
  context.mediaTool = std::make_shared<ProgramMediaTool>();
  context.edlMediaTool = std::make_shared<ProgramEdlMediaTool>();
  context.nleProcessors = MakeProgramNleProcessorFactory();
  return context;
}

}  // namespace quorvane_app
