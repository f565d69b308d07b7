// A gcc plugin for the native build: array subscripts of the form
// `x + c` (or `x - c`) with a small constant c are computed in 64 bits.
//
// Native programs are compiled with -fwrapv because the language's values
// wrap at 32 bits. That also makes `a[j + 1]` wrap before it is widened to
// an address, so gcc cannot step the element address along the loop's own
// 64-bit counter: it recomputes `j + 1` in 32 bits and sign-extends it for
// every access, which doubles the time of tight array loops. Only the
// subscript changes: a sum that would wrap here is far outside every array
// (none has 2^30 elements, the offset is below 2^20), and an element outside
// its array has no meaning in the language, so in-range subscripts address
// the same element and every value keeps wrapping as before.
//
// The pass runs just before induction-variable optimisation: earlier passes
// fold `(long) j + 1` back into `(long) (j + 1)` once they know the sum
// cannot wrap, which is the form the loop optimiser cannot widen.
#include "gcc-plugin.h"
#include "plugin-version.h"
#include "tree.h"
#include "tree-pass.h"
#include "context.h"
#include "function.h"
#include "basic-block.h"
#include "gimple.h"
#include "gimple-iterator.h"
#include "ssa.h"
#include "fold-const.h"

int plugin_is_GPL_compatible;

namespace {

// Offsets at least this large are left alone: with them a wrapped sum could
// land inside a large array.
constexpr HOST_WIDE_INT kLargestOffset = HOST_WIDE_INT(1) << 20;

bool isValueType(tree type) {
  return INTEGRAL_TYPE_P(type) && !TYPE_UNSIGNED(type) && TYPE_PRECISION(type) == 32;
}

bool isSmallConstant(tree t) {
  return TREE_CODE(t) == INTEGER_CST && tree_fits_shwi_p(t) &&
         tree_to_shwi(t) > -kLargestOffset && tree_to_shwi(t) < kLargestOffset;
}

// The subscript `index` of an array reference in the statement at `gsi`:
// when it is `x + c` in 32 bits (or that sum widened to 64), it becomes
// `(64-bit) x + c`. Returns whether it changed.
bool widen(tree* index, gimple_stmt_iterator* gsi) {
  tree sum = *index;
  if (TREE_CODE(sum) != SSA_NAME) return false;
  gimple* def = SSA_NAME_DEF_STMT(sum);
  tree wide = long_integer_type_node;
  if (is_gimple_assign(def) && CONVERT_EXPR_CODE_P(gimple_assign_rhs_code(def)) &&
      INTEGRAL_TYPE_P(TREE_TYPE(sum)) && TYPE_PRECISION(TREE_TYPE(sum)) == 64) {
    wide = TREE_TYPE(sum);
    sum = gimple_assign_rhs1(def);
    if (TREE_CODE(sum) != SSA_NAME) return false;
    def = SSA_NAME_DEF_STMT(sum);
  }
  if (!isValueType(TREE_TYPE(sum)) || !is_gimple_assign(def)) return false;
  const tree_code code = gimple_assign_rhs_code(def);
  if (code != PLUS_EXPR && code != MINUS_EXPR) return false;
  tree x = gimple_assign_rhs1(def), c = gimple_assign_rhs2(def);
  if (code == PLUS_EXPR && TREE_CODE(x) == INTEGER_CST) std::swap(x, c);
  if (TREE_CODE(x) != SSA_NAME || !isSmallConstant(c)) return false;
  tree widened = make_ssa_name(wide);
  gsi_insert_before(gsi, gimple_build_assign(widened, NOP_EXPR, x), GSI_SAME_STMT);
  tree result = make_ssa_name(wide);
  gsi_insert_before(gsi, gimple_build_assign(result, code, widened, fold_convert(wide, c)),
                    GSI_SAME_STMT);
  *index = result;
  return true;
}

const pass_data kPassData = {
    GIMPLE_PASS, "qm4_subscripts", OPTGROUP_NONE, TV_NONE, PROP_ssa | PROP_cfg, 0, 0, 0, 0,
};

struct SubscriptPass : gimple_opt_pass {
  explicit SubscriptPass(gcc::context* context) : gimple_opt_pass(kPassData, context) {}
  opt_pass* clone() override { return new SubscriptPass(m_ctxt); }

  unsigned int execute(function* fn) override {
    basic_block bb;
    FOR_EACH_BB_FN(bb, fn) {
      for (gimple_stmt_iterator gsi = gsi_start_bb(bb); !gsi_end_p(gsi); gsi_next(&gsi)) {
        gimple* stmt = gsi_stmt(gsi);
        if (!is_gimple_assign(stmt)) continue;
        bool changed = false;
        for (unsigned k = 0; k < gimple_num_ops(stmt); ++k) {
          for (tree ref = gimple_op(stmt, k); ref && handled_component_p(ref);
               ref = TREE_OPERAND(ref, 0)) {
            if (TREE_CODE(ref) == ARRAY_REF) changed |= widen(&TREE_OPERAND(ref, 1), &gsi);
          }
        }
        if (changed) update_stmt(stmt);
      }
    }
    return 0;
  }
};

}  // namespace

int plugin_init(plugin_name_args* info, plugin_gcc_version* version) {
  // Built for another gcc, the plugin does nothing: the program still
  // builds, as it would without it.
  if (!plugin_default_version_check(version, &gcc_version)) return 0;
  static register_pass_info pass;
  pass.pass = new SubscriptPass(g);
  pass.reference_pass_name = "ivopts";
  pass.ref_pass_instance_number = 1;
  pass.pos_op = PASS_POS_INSERT_BEFORE;
  register_callback(info->base_name, PLUGIN_PASS_MANAGER_SETUP, nullptr, &pass);
  return 0;
}
