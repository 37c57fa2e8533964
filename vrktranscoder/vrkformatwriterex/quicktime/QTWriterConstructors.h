#pragma once

class CWriterConstructorTable;

// Adds the QuickTime codec writers (DV, DVCPRO HD, DNxHD, AVC-Intra, IMX,
// ProRes, M-JPEG, XDCAM HD) to the writer constructor table.
void AddQuickTimeWriterConstructors(CWriterConstructorTable& table);
