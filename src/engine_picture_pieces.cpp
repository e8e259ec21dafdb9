// engine_picture_pieces.cpp - a picture's texels sorted into the pieces a draw
// treats alike: each texel by what a sample on it can read, then runs of alike
// texels gathered into rectangles.
#include "engine_picture_pieces.h"

#include <string.h>

// What a sample on a texel can see, as a sortable key: skipped (all transparent),
// plain with one value, or the picture itself, opaque or not.
struct TexelKind
{
    u8 Fill; // PictureFill_Plain, PictureFill_Textured, or Skipped
    u8 Opaque;
    u8 Value[4];
};
static const u8 Skipped = 0xFF;

static bool SameKind(const TexelKind &A, const TexelKind &B) { return memcmp(&A, &B, sizeof(A)) == 0; }

// The texel and those within Reach of it, clipped to the picture (the renderer
// cuts only rectangles that show the picture from edge to edge, whose samples
// never wrap round).
static TexelKind ClassifyTexel(const u8 *Pixels, u32 Width, u32 Height, u32 Reach, u32 X, u32 Y)
{
    u32 X0 = X > Reach ? X - Reach : 0, Y0 = Y > Reach ? Y - Reach : 0;
    u32 X1 = X + Reach + 1 < Width ? X + Reach + 1 : Width;
    u32 Y1 = Y + Reach + 1 < Height ? Y + Reach + 1 : Height;
    const u8 *First = Pixels + ((u64)Y * Width + X) * 4;
    bool AllClear = true, AllOpaque = true, Alike = true;
    for (u32 Row = Y0; Row < Y1; ++Row)
    {
        const u8 *Texel = Pixels + ((u64)Row * Width + X0) * 4;
        for (u32 Column = X0; Column < X1; ++Column, Texel += 4)
        {
            AllClear = AllClear && Texel[3] == 0;
            AllOpaque = AllOpaque && Texel[3] == 0xFF;
            Alike = Alike && memcmp(Texel, First, 4) == 0;
        }
    }
    TexelKind Kind = {};
    Kind.Fill = AllClear ? Skipped : Alike ? (u8)PictureFill_Plain : (u8)PictureFill_Textured;
    Kind.Opaque = AllOpaque;
    if (Kind.Fill == PictureFill_Plain)
    {
        memcpy(Kind.Value, First, 4);
    }
    return Kind;
}

static TexelKind KindOf(const PicturePiece &Piece)
{
    TexelKind Kind = {Piece.Fill, Piece.Opaque, {}};
    memcpy(Kind.Value, Piece.Value, 4);
    return Kind;
}

// Plain before textured, opaque before not, then by value: alike pieces meet.
static bool DrawsBefore(const PicturePiece &A, const PicturePiece &B)
{
    TexelKind KA = KindOf(A), KB = KindOf(B);
    return memcmp(&KA, &KB, sizeof(KA)) < 0;
}

bool SamePictureFill(const PicturePiece &A, const PicturePiece &B) { return SameKind(KindOf(A), KindOf(B)); }

// Runs of alike texels along each line (a row, or a column when Across is false)
// make pieces; a piece grows into the next line while that line has the same run.
// False when the pieces do not fit the table.
static bool CollectPieces(const u8 *Pixels, u32 Width, u32 Height, u32 Reach, bool Across, PicturePieces *Result)
{
    Result->Count = 0;
    u32 Lines = Across ? Height : Width, Length = Across ? Width : Height;
    u16 Open[MaxPictureWidth], NextOpen[MaxPictureWidth];
    u32 OpenCount = 0;
    TexelKind Line[MaxPictureWidth];
    for (u32 At = 0; At < Lines; ++At)
    {
        for (u32 Along = 0; Along < Length; ++Along)
        {
            Line[Along] = Across ? ClassifyTexel(Pixels, Width, Height, Reach, Along, At)
                                 : ClassifyTexel(Pixels, Width, Height, Reach, At, Along);
        }
        u32 NextOpenCount = 0;
        for (u32 Start = 0, End; Start < Length; Start = End)
        {
            for (End = Start + 1; End < Length && SameKind(Line[End], Line[Start]); ++End)
            {
            }
            if (Line[Start].Fill == Skipped)
            {
                continue;
            }
            PicturePiece *Piece = 0;
            for (u32 Index = 0; Index < OpenCount && !Piece; ++Index)
            {
                PicturePiece *Candidate = Result->Pieces + Open[Index];
                u16 From = Across ? Candidate->X0 : Candidate->Y0, To = Across ? Candidate->X1 : Candidate->Y1;
                if (From == Start && To == End && SameKind(KindOf(*Candidate), Line[Start]))
                {
                    Piece = Candidate;
                }
            }
            if (!Piece)
            {
                if (Result->Count == MaxPicturePieces)
                {
                    return false;
                }
                Piece = Result->Pieces + Result->Count++;
                *Piece = PicturePiece{};
                Piece->X0 = (u16)(Across ? Start : At);
                Piece->Y0 = (u16)(Across ? At : Start);
                Piece->X1 = (u16)(Across ? End : At);
                Piece->Y1 = (u16)(Across ? At : End);
                Piece->Fill = Line[Start].Fill;
                Piece->Opaque = Line[Start].Opaque;
                memcpy(Piece->Value, Line[Start].Value, 4);
            }
            (Across ? Piece->Y1 : Piece->X1) = (u16)(At + 1);
            NextOpen[NextOpenCount++] = (u16)(Piece - Result->Pieces);
        }
        memcpy(Open, NextOpen, NextOpenCount * sizeof(Open[0]));
        OpenCount = NextOpenCount;
    }
    return true;
}

void CutPictureIntoPieces(const u8 *Pixels, u32 Width, u32 Height, u32 Reach, PicturePieces *Result)
{
    Result->Width = Width;
    Result->Height = Height;
    Result->Cut = false;
    Result->Count = 0;
    if (!Pixels || !Width || !Height || Width > MaxPictureWidth || Height > MaxPictureWidth ||
        (u64)Width * Height > MaxPictureTexels)
    {
        return;
    }

    // Bands across suit a sky, columns suit a skyline: whichever makes fewer pieces.
    // (The columns' table is kept between calls: too large for the stack.)
    static PicturePieces Down;
    bool AcrossFits = CollectPieces(Pixels, Width, Height, Reach, true, Result);
    bool DownFits = CollectPieces(Pixels, Width, Height, Reach, false, &Down);
    if (DownFits && (!AcrossFits || Down.Count < Result->Count))
    {
        memcpy(Result->Pieces, Down.Pieces, Down.Count * sizeof(Down.Pieces[0]));
        Result->Count = Down.Count;
    }
    else if (!AcrossFits)
    {
        Result->Count = 0; // too many to be worth it: drawn whole
        return;
    }

    // One piece over the whole picture gains nothing over the picture.
    const PicturePiece &Only = Result->Pieces[0];
    if (Result->Count == 1 && Only.X0 == 0 && Only.Y0 == 0 && Only.X1 == Width && Only.Y1 == Height)
    {
        Result->Count = 0;
        return;
    }

    for (u32 Index = 1; Index < Result->Count; ++Index)
    {
        PicturePiece Piece = Result->Pieces[Index];
        u32 At = Index;
        for (; At > 0 && DrawsBefore(Piece, Result->Pieces[At - 1]); --At)
        {
            Result->Pieces[At] = Result->Pieces[At - 1];
        }
        Result->Pieces[At] = Piece;
    }
    Result->Cut = true;
}
