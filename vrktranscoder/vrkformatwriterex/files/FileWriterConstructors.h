#pragma once

class CWriterConstructorTable;

// Adds the file writers of this folder (raw DIF, WAV, AVI) to the writer constructor table.
void AddFileWriterConstructors(CWriterConstructorTable& table);
