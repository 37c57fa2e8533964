#pragma once

class CWriterConstructorTable;

// Adds the QuickTime codec writers (DV, DVCPRO HD, DNxHD, AVC-Intra, IMX) to
// the writer constructor table.
void AddQuickTimeWriterConstructors(CWriterConstructorTable& table);
