// engine_picture_pieces.h - a picture cut once, when it is loaded, into pieces that
// a draw can treat alike: texels that a sample can only see as transparent
// (nothing to draw), texels all of one value (the colour alone draws them, with the
// value folded in: no texture fetch), and the rest, drawn from the picture (without
// blending where every texel is opaque). A software rasteriser pays for every pixel
// it fetches and blends, so a rectangle showing the whole picture is drawn piece by
// piece; the pixels come out as the whole rectangle's.
//
// Plain code over the decoded texels: no OpenGL here.
#pragma once

#include "game_interface.h"

#define MaxPicturePieces 1024u
#define MaxPictureWidth 4096u
#define MaxPictureTexels (1u << 20) // larger pictures are drawn whole

enum PictureFill : u8
{
    PictureFill_Plain,    // every texel a sample of it can read has the piece's Value
    PictureFill_Textured, // the picture itself
};

struct PicturePiece
{
    u16 X0, Y0, X1, Y1; // texels [X0, X1) x [Y0, Y1); row 0 is the first stored row
    u8 Fill;
    u8 Opaque;   // every texel a sample of it can read is opaque
    u8 Value[4]; // Plain: the texels' red, green, blue, alpha
};

struct PicturePieces
{
    u32 Width, Height;
    bool Cut;  // false: the picture is drawn whole
    u32 Count; // pieces to draw when cut; none for a picture transparent all over
    PicturePiece Pieces[MaxPicturePieces]; // pieces drawn alike follow each other
};

// Cuts a Width x Height RGBA8 picture into pieces. Reach is how far (in texels)
// beyond a texel a sample landing on it may read: one for a linear filter's
// neighbours, and one more where a multisampled pixel may be shaded at a centre
// half a pixel outside a piece (as long as a pixel spans at most two texels). The
// picture stays uncut (drawn whole) when cutting gains nothing (one piece would
// cover it all) or its pieces do not fit the fixed table.
void CutPictureIntoPieces(const u8 *Pixels, u32 Width, u32 Height, u32 Reach, PicturePieces *Result);

// Two pieces are drawn with the same state.
bool SamePictureFill(const PicturePiece &A, const PicturePiece &B);
