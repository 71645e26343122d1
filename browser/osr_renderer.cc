/*
 * Uploads browser frames into a single OpenGL texture and draws that texture over the window.
 * OnPaint carries out what PlanViewUpload or PlanPopupUpload asks for and Render draws the result,
 * so a popup frame has to be uploaded after the view frame it covers. The size of the last view
 * frame places popups, sets the viewport and keeps Render idle before the first frame. The OpenGL
 * calls go to whatever context is current, which the caller must provide.
 */
#include "browser/osr_renderer.h"

#include <GL/gl.h>

#include "browser/osr_geometry.h"
#include "platform/browser/thread_check.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_UNSIGNED_INT_8_8_8_8_REV
#define GL_UNSIGNED_INT_8_8_8_8_REV 0x8367
#endif

namespace tavclient {

using tav::browser::Rect;

void OsrRenderer::Initialize() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (initialized_) return;
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    // The alpha of bg_color is not used: 0xFF336699 gives red 0.2, green 0.4 and blue 0.6, with
    // alpha fixed at 1.
    glClearColor(static_cast<float>((settings_.bg_color >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((settings_.bg_color >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(settings_.bg_color & 0xFF) / 255.0f, 1.0f);
    // Rows of any width come straight from the browser's buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    texture_id_ = texture;
    glBindTexture(GL_TEXTURE_2D, texture_id_);
    // No mipmaps are uploaded, and OpenGL's default minifying filter needs them: without this line
    // the texture would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Modulate multiplies the texture by the current colour, so the page keeps its own colours
    // only while that colour is white.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    initialized_ = true;
}

void OsrRenderer::Cleanup() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // The context that owns the texture must be current. Clearing initialized_ below lets
    // Initialize run again for a new context.
    if (texture_id_ != 0) {
        GLuint texture = texture_id_;
        glDeleteTextures(1, &texture);
        texture_id_ = 0;
    }
    initialized_ = false;
}

void OsrRenderer::Render() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (view_width_ == 0 || view_height_ == 0) return;
    // Texture coordinates, then positions: the texture's top row at the top of the window.
    static const float kVertices[] = {0.0f, 1.0f,  -1.0f, -1.0f, 0.0f, 1.0f, 1.0f,
                                      1.0f, -1.0f, 0.0f,  1.0f,  0.0f, 1.0f, 1.0f,
                                      0.0f, 0.0f,  0.0f,  -1.0f, 1.0f, 0.0f};

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, view_width_, view_height_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();

    // The backdrop, seen only through transparent parts of the page.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The push and pop around the quad also restore the current colour; otherwise the last blue
    // would tint the page through GL_MODULATE.
    glBegin(GL_QUADS);
    glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glPopAttrib();

    // The projection matrix is still selected, so the turn reaches the page quad and the outline
    // but not the backdrop drawn before. IncrementSpin subtracts and this negates again: from
    // rest, a dx of 10 turns by +10 degrees about the x axis.
    if (spin_x_ != 0) glRotatef(-spin_x_, 1.0f, 0.0f, 0.0f);
    if (spin_y_ != 0) glRotatef(-spin_y_, 0.0f, 1.0f, 0.0f);

    if (settings_.transparent) {
        // The page's pixels are premultiplied.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_id_);
    // Five floats a vertex, two for the texture and three for the position. The first vertex puts
    // texture (0, 1), the frame's last row, at the lower left corner.
    glInterleavedArrays(GL_T2F_V3F, 0, kVertices);
    glDrawArrays(GL_QUADS, 0, 4);
    glDisable(GL_TEXTURE_2D);
    if (settings_.transparent) glDisable(GL_BLEND);

    if (settings_.show_update_rect && !IsEmptyRect(update_rect_)) {
        const int left = update_rect_.x;
        const int right = update_rect_.x + update_rect_.width;
        const int top = update_rect_.y;
        const int bottom = update_rect_.y + update_rect_.height;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        // Bottom is the view's height and top is 0, so y runs downwards and the dirty rectangle's
        // pixel coordinates fit as they are.
        glOrtho(0, view_width_, view_height_, 0, 0, 1);
        glLineWidth(1);
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_LINE_STRIP);
        glVertex2i(left + 1, top);
        glVertex2i(right, top);
        glVertex2i(right, bottom - 1);
        glVertex2i(left + 1, bottom - 1);
        glVertex2i(left + 1, top);
        glEnd();
        glPopMatrix();
        glPopAttrib();
    }
}

void OsrRenderer::OnPopupShow(const tav::browser::BrowserPtr&, bool show) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!show) ClearPopupRects();
}

void OsrRenderer::OnPopupSize(const tav::browser::BrowserPtr&, const Rect& rect) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // An empty report leaves the former rectangles in place; hiding the popup is what clears them.
    if (IsEmptyRect(rect)) return;
    // Both are kept: the popup is drawn at popup_rect_, and its distance from the reported place
    // corrects mouse positions over it.
    reported_popup_rect_ = rect;
    popup_rect_ = MovePopupIntoView(rect, view_width_, view_height_);
}

void OsrRenderer::ClearPopupRects() {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    popup_rect_ = Rect{};
    reported_popup_rect_ = Rect{};
}

void OsrRenderer::OnPaint(const tav::browser::BrowserPtr&, tav::browser::PaintElementType type,
                          const std::vector<Rect>& dirty_rects, const void* buffer, int width,
                          int height) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!initialized_) Initialize();
    if (settings_.transparent) glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_id_);

    if (type == tav::browser::PaintElementType::kView) {
        // Taken before the new size overwrites it, since the planner compares the two to see
        // whether the texture must be made anew.
        const int old_width = view_width_;
        const int old_height = view_height_;
        view_width_ = width;
        view_height_ = height;
        if (settings_.show_update_rect && !dirty_rects.empty()) update_rect_ = dirty_rects[0];
        for (const TextureUpload& u :
             PlanViewUpload(old_width, old_height, width, height, dirty_rects)) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, u.row_length);
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, u.skip_pixels);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, u.skip_rows);
            if (u.whole) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, u.width, u.height, 0, GL_BGRA,
                             GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
            } else {
                glTexSubImage2D(GL_TEXTURE_2D, 0, u.x, u.y, u.width, u.height, GL_BGRA,
                                GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
            }
        }
    } else if (popup_rect_.width > 0 && popup_rect_.height > 0) {
        // This overwrites the view's pixels in the shared texture, so the view has to be painted
        // again once the popup closes.
        const TextureUpload u =
            PlanPopupUpload(popup_rect_, width, height, view_width_, view_height_);
        if (u.width > 0 && u.height > 0) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, u.row_length);
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, u.skip_pixels);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, u.skip_rows);
            glTexSubImage2D(GL_TEXTURE_2D, 0, u.x, u.y, u.width, u.height, GL_BGRA,
                            GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
        }
    }
    // These settings belong to the context and would shift later uploads, so they go back to their
    // defaults.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glDisable(GL_TEXTURE_2D);
    if (settings_.transparent) glDisable(GL_BLEND);
}

}  // namespace tavclient
